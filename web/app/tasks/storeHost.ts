import type { RowScope, TaskRowWriter } from "./rows";
import type { KeyValueStorage } from "./storage";
import type { Logger, Task, TaskList } from "./types";

export interface PendingCompletion {
  task: Task;
}

export interface TaskPageState {
  tasks: Task[];
  taskLists: TaskList[];
  listCounts: Record<string, number>;
  selectedListId: string | null;
  pendingCompletion: PendingCompletion | null;
  editingTask: string | null;
  editText: string;
  groupByListSetting: boolean;
  showEmptyLists: boolean;
  flatView: boolean;
  managerOpen: boolean;
  /** Local storage has been read (the list shown is the stored one, not the empty first render). */
  loaded: boolean;
}

/**
 * What the task store lends the parts it is made of (the completion queue, the
 * list writes, the reorder): its state and the one way to change it, its
 * storage saves, and the services it was given.
 */
export interface StoreHost {
  readonly storage: KeyValueStorage;
  readonly log: Logger;
  readonly now: () => number;
  /** Tasks whose deletion is on its way: no sync or merge may bring them back meanwhile. */
  readonly recentlyDeletedIds: Set<string>;
  /** Tasks with a row write in flight: a sync leaves their local record alone. */
  readonly pendingOperationIds: Set<string>;
  /** Tasks just reordered here: a sync leaves their order alone for a moment. */
  readonly recentlyReorderedIds: Set<string>;
  state(): TaskPageState;
  update(patch: Partial<TaskPageState>): void;
  setTasks(next: Task[]): void;
  setTaskLists(next: TaskList[]): void;
  saveTasks(): void;
  saveDirty(): void;
  saveLists(lists: readonly TaskList[]): void;
  syncCode(): string | null;
  scope(): RowScope;
  rows(): TaskRowWriter | null;
  /** Resolves the encrypted text; null or a rejection means it could not be encrypted. */
  encryptText(text: string, syncCode: string): Promise<string | null>;
  /** A user action: the sync's quiet period starts again. */
  touch(): void;
  track(event: string, properties?: Record<string, unknown>): void;
  /** Gives tasks another list, saved at once and dirty until their rows are written. */
  assignList(taskIds: readonly string[], listId: string, writeRows: boolean): Promise<void>;
}

export function iso(ms: number): string {
  return new Date(ms).toISOString();
}

export function isSynced(task: Task): boolean {
  return task.lastSyncedAt !== undefined && task.lastSyncedAt !== null;
}
