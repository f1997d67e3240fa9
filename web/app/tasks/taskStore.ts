import {
  applyDirtyMetadata,
  computeListCounts,
  loadDeletedTasksCache,
  loadTaskListsFromStorage,
  loadTasksFromStorage,
  readOwedWrites,
  readPendingDeletions,
  readStoredLists,
  readStoredTasks,
  readSyncCode,
  recordDeletedTask,
  saveDirtyMetadata,
  saveTaskListsToStorage,
  saveTasksToStorage,
  taskListsKey,
  tasksKey,
  writeOwedWrite,
  PENDING_COMPLETION_KEY,
  PENDING_DELETIONS_KEY,
  PENDING_LIST_DELETIONS_KEY,
  type KeyValueStorage,
} from "./storage";
import { defaultList, reorderChecksum, sortForRestore, sortListsByPosition } from "./order";
import type { DbResult, RowScope, TaskRowWriter } from "./rows";
import { ENCRYPTED_PLACEHOLDER, MAX_LIST_NAME, type Logger, type Task, type TaskList } from "./types";
import { DEFAULT_LISTS, newListId } from "./palette";
import { addsToStored, listKind, removalsKey, TabFollower, taskKind, type MergeResult } from "./tabMerge";
import { SaveQueue, immediately, type SaveScheduler } from "./saveQueue";
import { keepUnchanged } from "./records";

export interface SyncContext {
  syncCode: string | null;
  listId?: string | null;
}

export interface TaskStoreDeps {
  storage?: KeyValueStorage;
  /** Direct row writes; absent while the page runs on local storage alone. */
  rows?: TaskRowWriter | null;
  getSyncCode?: () => string | null;
  getDeviceId?: () => string;
  /** Makes sure a code and its lists exist; absent: default lists are made locally. */
  ensureSyncContext?: (page: { selectedListId: string | null }) => Promise<SyncContext>;
  /** Resolves the encrypted text; null or a rejection means it could not be encrypted. */
  encryptText?: (text: string, syncCode: string) => Promise<string | null>;
  track?: (event: string, properties?: Record<string, unknown>) => void;
  now?: () => number;
  log?: Logger;
  /**
   * When the sequence and its dirty marks are written; by default at once. The
   * page writes after the frame that shows a change (`afterPaint`) and flushes
   * with `flushSaves` when it is hidden or unloaded.
   */
  scheduleSave?: SaveScheduler;
}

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

const UNDO_MS = 5_000;
const FORGET_SYNCED_MS = 10_000;
const FORGET_LOCAL_MS = 5_000;
const REORDER_SHIELD_MS = 1_000;

type ListColumn = "name" | "color" | "position";
/** A list to write and the columns this device changed on it (null: all of them). */
interface ListChange {
  list: TaskList;
  columns: Set<ListColumn> | null;
}

function changedListColumns(was: TaskList, now: TaskList): Set<ListColumn> {
  const out = new Set<ListColumn>();
  if (was.name !== now.name) out.add("name");
  if (was.color !== now.color) out.add("color");
  if ((was.position ?? null) !== (now.position ?? null)) out.add("position");
  return out;
}

/**
 * A completion in its undo time as local storage keeps it, one per task (a
 * start may still wait out one left over when the next comes): committed at a
 * start once its time is up.
 */
interface StoredCompletion {
  task: Task;
  until: number;
  code: string | null;
}

function randomBase36(length: number): string {
  let out = "";
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
}

function isSynced(task: Task): boolean {
  return task.lastSyncedAt !== undefined && task.lastSyncedAt !== null;
}

function iso(ms: number): string {
  return new Date(ms).toISOString();
}

function browserStorage(): KeyValueStorage {
  if (typeof window !== "undefined" && window.localStorage) return window.localStorage;
  const memory = new Map<string, string>();
  return {
    getItem: (key) => memory.get(key) ?? null,
    setItem: (key, value) => void memory.set(key, String(value)),
    removeItem: (key) => void memory.delete(key),
  };
}

/**
 * The task page's state and operations. Every operation that awaits reads the
 * current sequence again afterwards, so changes made meanwhile are kept.
 */
export class TaskStore {
  readonly recentlyDeletedIds = new Set<string>();
  readonly pendingOperationIds = new Set<string>();
  readonly recentlyReorderedIds = new Set<string>();
  lastUserActionAt = 0;

  private state: TaskPageState;
  private listeners = new Set<() => void>();
  private completionListeners = new Set<(taskId: string) => void>();
  private unheardCompletions: string[] = [];
  private completionTimer: ReturnType<typeof setTimeout> | null = null;
  private completionMarker: string | null = null;
  private waitingCompletion: Task | null = null;
  /** The code a waiting completion was made under; its row belongs to that code only. */
  private waitingCode: string | null = null;
  private readonly pinWrites = new Map<string, Promise<void>>();
  private listSaves: Promise<void> = Promise.resolve();
  private repairRunning = false;
  private flushing = false;
  /** What this tab last read from or wrote to its tasks and lists keys; another tab's write differs from it. */
  private readonly taskTabs: TabFollower<Task>;
  private readonly listTabs: TabFollower<TaskList>;
  private readonly storage: KeyValueStorage;
  private readonly log: Logger;
  private readonly now: () => number;
  private readonly saves: SaveQueue;

  constructor(private readonly deps: TaskStoreDeps = {}) {
    this.saves = new SaveQueue(deps.scheduleSave ?? immediately);
    this.storage = deps.storage ?? browserStorage();
    this.log = deps.log ?? console;
    this.now = deps.now ?? Date.now;
    this.taskTabs = new TabFollower(taskKind, this.storage, this.log, this.now);
    this.listTabs = new TabFollower(listKind, this.storage, this.log, this.now);
    this.state = {
      tasks: [],
      taskLists: [],
      listCounts: {},
      selectedListId: null,
      pendingCompletion: null,
      editingTask: null,
      editText: "",
      groupByListSetting: true,
      showEmptyLists: true,
      flatView: false,
      managerOpen: false,
      loaded: false,
    };
  }

  // ---- state plumbing ----

  getState = (): TaskPageState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * Tells `listener` the id of each task whose completion is committed (its undo
   * has passed), also of those committed before it listened; never while an undo
   * is still open.
   */
  onCompletionCommitted = (listener: (taskId: string) => void): (() => void) => {
    this.completionListeners.add(listener);
    for (const id of this.unheardCompletions.splice(0)) listener(id);
    return () => this.completionListeners.delete(listener);
  };

  private announceCompletion(taskId: string): void {
    if (this.completionListeners.size === 0) this.unheardCompletions.push(taskId);
    for (const listener of this.completionListeners) listener(taskId);
  }

  private update(patch: Partial<TaskPageState>): void {
    const next = { ...this.state, ...patch };
    if (patch.tasks || patch.taskLists) next.listCounts = computeListCounts(next.tasks, next.taskLists);
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  get tasks(): Task[] {
    return this.state.tasks;
  }
  get taskLists(): TaskList[] {
    return this.state.taskLists;
  }

  syncCode(): string | null {
    return this.deps.getSyncCode ? this.deps.getSyncCode() : readSyncCode(this.storage);
  }

  private scope(): RowScope {
    let deviceId = "";
    try {
      deviceId = this.deps.getDeviceId ? this.deps.getDeviceId() : (this.storage.getItem("deviceId") ?? "");
    } catch {
      deviceId = "";
    }
    return { syncCode: this.syncCode(), deviceId };
  }

  private touch(): void {
    this.lastUserActionAt = this.now();
  }

  private track(event: string, properties?: Record<string, unknown>): void {
    try {
      this.deps.track?.(event, properties);
    } catch (error) {
      this.log.error("[Analytics] Failed to track event:", error);
    }
  }

  /** The one setter of the sequence; drops tasks whose deletion is still on its way. */
  setTasks(next: Task[]): void {
    const live = next.filter((task) => !this.recentlyDeletedIds.has(task.id));
    // Unchanged records stay the same objects; a sequence that changes nothing changes no state.
    const kept = keepUnchanged(this.state.tasks, live);
    if (kept !== this.state.tasks) this.update({ tasks: kept });
    if (live.length !== next.length) {
      const revived = next.filter((task) => this.recentlyDeletedIds.has(task.id));
      this.log.error(
        "[DeleteCache] Removed recently deleted tasks that came back:",
        revived.map((task) => `${task.id} ${task.text.slice(0, 30)}`),
      );
      this.saveTasks();
    }
  }

  setTaskLists(next: TaskList[]): void {
    const kept = keepUnchanged(this.state.taskLists, next);
    if (kept !== this.state.taskLists) this.update({ taskLists: kept });
    void this.repairMissingListIds();
  }

  /**
   * Writes the sequence as it stands when the write runs (the newest write of a
   * code wins when several wait). A write whose code is no longer current when it
   * runs is dropped: a code change or a disconnect has cleared that code's storage
   * and the tasks in memory are saved under the new one.
   */
  saveTasks(tasks?: readonly Task[]): void {
    const code = this.syncCode();
    this.saves.put(`tasks\n${code ?? ""}`, () => {
      if (this.syncCode() !== code) return;
      this.writeTasks(code, tasks ?? this.state.tasks);
    });
  }

  /** Another tab's write since this tab's last one is merged in first, here and in storage. */
  private writeTasks(code: string | null, tasks: readonly Task[]): void {
    const key = tasksKey(code);
    let out = tasks;
    const merged = this.mergeStoredTasks(key, tasks);
    if (merged) {
      out = merged.records;
      if (tasks === this.state.tasks) this.setTasks(merged.records);
      // The other tab's adds keep their dirty marks, which this tab's metadata lacked.
      saveDirtyMetadata(this.storage, out, this.log);
    }
    this.taskTabs.beforeWrite(key, out, this.recentlyDeletedIds);
    const raw = saveTasksToStorage(out, {
      storage: this.storage,
      syncCode: code,
      recentlyDeletedIds: this.recentlyDeletedIds,
      log: this.log,
    });
    if (raw !== null) {
      this.taskTabs.remember(
        key,
        raw,
        out.filter((task) => !this.recentlyDeletedIds.has(task.id)),
      );
    }
  }

  /** When another tab wrote the tasks key since this tab last saw it: the merged sequence and what is stored. */
  private mergeStoredTasks(key: string, tasks: readonly Task[]): MergeResult<Task> | null {
    return this.taskTabs.merge(key, tasks, (raw) => readStoredTasks(this.storage, raw, this.log), this.recentlyDeletedIds);
  }

  /** Takes in what another tab stored; this tab's own changes not yet stored are kept and written. */
  adoptOtherTabTasks(): void {
    const key = tasksKey(this.syncCode());
    const merged = this.mergeStoredTasks(key, this.state.tasks);
    if (!merged) return;
    this.taskTabs.remember(key, merged.raw, merged.stored);
    this.setTasks(merged.records);
    if (addsToStored(merged)) {
      this.saveDirty();
      this.saveTasks();
    }
  }

  /** The same for the list set. */
  adoptOtherTabLists(): void {
    const key = taskListsKey(this.syncCode());
    const merged = this.listTabs.merge(key, this.state.taskLists, readStoredLists);
    if (!merged) return;
    this.listTabs.remember(key, merged.raw, merged.stored);
    this.setTaskLists(sortListsByPosition(merged.records));
    if (addsToStored(merged)) this.saveLists();
  }

  /** Follows the other tabs' writes of the tasks and lists; returns the function that stops it. */
  followOtherTabs(target: Pick<Window, "addEventListener" | "removeEventListener">): () => void {
    const onStorage = (event: StorageEvent) => {
      // A null key is a clear(): nothing to take in, and the next save writes this tab's records again.
      const code = this.syncCode();
      if (event.key === tasksKey(code)) this.adoptOtherTabTasks();
      else if (event.key === taskListsKey(code)) this.adoptOtherTabLists();
      else if (event.key === removalsKey(tasksKey(code))) this.taskTabs.reassert(tasksKey(code));
      else if (event.key === removalsKey(taskListsKey(code))) this.listTabs.reassert(taskListsKey(code));
    };
    target.addEventListener("storage", onStorage);
    return () => target.removeEventListener("storage", onStorage);
  }

  saveDirty(tasks?: readonly Task[]): void {
    const code = this.syncCode();
    this.saves.put("dirty", () => {
      if (this.syncCode() !== code) return;
      saveDirtyMetadata(this.storage, tasks ?? this.state.tasks, this.log);
    });
  }

  /** Runs the waiting writes now (before the page is hidden or unloaded, or storage is read). */
  flushSaves(): void {
    this.saves.flush();
  }

  hasPendingSaves(): boolean {
    return this.saves.size > 0;
  }

  /** Writes the list set; another tab's write since this tab's last one is merged in first. */
  saveLists(lists: readonly TaskList[] = this.state.taskLists): void {
    const code = this.syncCode();
    const key = taskListsKey(code);
    let out = lists;
    const merged = this.listTabs.merge(key, lists, readStoredLists);
    if (merged) {
      const sorted = sortListsByPosition(merged.records);
      if (lists === this.state.taskLists) this.setTaskLists(sorted);
      out = sorted;
    }
    this.listTabs.beforeWrite(key, out);
    const raw = saveTaskListsToStorage(out, { storage: this.storage, syncCode: code, log: this.log });
    if (raw !== null) this.listTabs.remember(key, raw, out);
  }

  private replaceTask(id: string, change: (task: Task) => Task | null): Task | null {
    let changed: Task | null = null;
    const next = this.state.tasks.map((task) => {
      if (task.id !== id) return task;
      changed = change(task);
      return changed ?? task;
    });
    if (changed) this.setTasks(next);
    return changed;
  }

  // ---- start-up ----

  /** Loads what local storage holds; makes local default lists when none exist and no sync is wired. */
  initialize(): void {
    this.flushSaves();
    const now = this.now();
    for (const id of loadDeletedTasksCache(this.storage, now, this.log)) this.recentlyDeletedIds.add(id);
    const code = this.syncCode();
    for (const id of Object.keys(readPendingDeletions(this.storage, this.log, code))) this.recentlyDeletedIds.add(id);
    this.resumeStoredCompletions(code, now);
    const tasks = loadTasksFromStorage({ storage: this.storage, syncCode: code, log: this.log });
    const lists = loadTaskListsFromStorage({ storage: this.storage, syncCode: code, log: this.log });
    try {
      this.taskTabs.remember(tasksKey(code), this.storage.getItem(tasksKey(code)), tasks);
      this.listTabs.remember(taskListsKey(code), this.storage.getItem(taskListsKey(code)), lists);
    } catch {
      this.taskTabs.forget();
      this.listTabs.forget();
    }
    const readBool = (key: string) => {
      try {
        const value = this.storage.getItem(key);
        return value === null ? true : value === "true";
      } catch {
        return true;
      }
    };
    let flatView = false;
    try {
      flatView = this.storage.getItem("flatView") === "true";
    } catch {
      flatView = false;
    }
    this.update({
      groupByListSetting: readBool("groupByList"),
      showEmptyLists: readBool("showEmptyLists"),
      flatView,
      loaded: true,
    });
    this.setTasks(tasks);
    if (code && tasks.length > 0) {
      try {
        if (this.storage.getItem(`tasks_${code}`) === null) this.saveTasks();
      } catch {
        // The tasks stay in memory; the next save tries again.
      }
    }
    if (lists.length > 0) this.setTaskLists(sortListsByPosition(lists));
    else if (!this.deps.ensureSyncContext) this.ensureLocalLists();
  }

  /** Without a sync service (or a code) the page keeps the default lists locally. */
  ensureLocalLists(): SyncContext {
    if (this.state.taskLists.length === 0) {
      const stamp = iso(this.now());
      const lists: TaskList[] = DEFAULT_LISTS.map((list) => ({
        id: newListId(),
        sync_code: "",
        name: list.name,
        color: list.color,
        position: list.position,
        is_default: list.is_default,
        deleted: false,
        created_at: stamp,
        updated_at: stamp,
        isDirty: true,
      }));
      this.setTaskLists(lists);
      this.saveLists(lists);
    }
    const lists = this.state.taskLists;
    const fallback = defaultList(lists);
    return { syncCode: this.syncCode(), listId: this.state.selectedListId ?? fallback?.id ?? null };
  }

  // ---- UI state ----

  selectList(listId: string | null): void {
    this.update({ selectedListId: listId });
  }

  setManagerOpen(open: boolean): void {
    this.update({ managerOpen: open });
  }

  setGroupByList(value: boolean): void {
    try {
      this.storage.setItem("groupByList", value ? "true" : "false");
    } catch {
      // The view still switches for this page load.
    }
    this.update({ groupByListSetting: value, selectedListId: null, flatView: value ? false : this.state.flatView });
  }

  setShowEmptyLists(value: boolean): void {
    try {
      this.storage.setItem("showEmptyLists", value ? "true" : "false");
    } catch {
      // The view still switches for this page load.
    }
    this.update({ showEmptyLists: value });
  }

  /** Turning the flat view off leaves the grouped view as it is (off, when the flat view had turned it off). */
  setFlatView(value: boolean): void {
    if (value) this.update({ flatView: true });
    else this.update({ flatView: false, groupByListSetting: this.state.groupByListSetting && !this.state.flatView });
  }

  /** The grouped view is shown only when on, not flat and with no list selected. */
  isGrouped(state: TaskPageState = this.state): boolean {
    return state.groupByListSetting && !state.flatView && state.selectedListId === null;
  }

  startEdit(taskId: string): void {
    const task = this.state.tasks.find((item) => item.id === taskId);
    if (!task) return;
    this.update({ editingTask: taskId, editText: task.text });
  }

  changeEditText(text: string): void {
    this.update({ editText: text });
  }

  cancelEdit(): void {
    this.update({ editingTask: null, editText: "" });
  }

  /** A toast's dismissal arrives after its slide; it clears only its own task's completion. */
  dismissCompletion(taskId: string): void {
    if (this.state.pendingCompletion?.task.id === taskId) this.update({ pendingCompletion: null });
  }

  // ---- task operations ----

  /** Adds a task; resolves false (nothing added) when no list can take it. */
  async addTask(text: string, pinned: boolean): Promise<boolean> {
    this.touch();
    if (text === ENCRYPTED_PLACEHOLDER || text.trim() === "") {
      this.log.warn("addTask: refused a text that cannot be stored");
      return false;
    }
    // The list chosen when Enter was pressed; a switch during the await below must not move this task.
    const chosen = this.state.selectedListId;
    let context: SyncContext | null = null;
    if (this.deps.ensureSyncContext) {
      try {
        context = await this.deps.ensureSyncContext({ selectedListId: chosen });
      } catch (error) {
        this.log.error("addTask: ensureSyncContext failed:", error);
      }
    } else {
      context = this.ensureLocalLists();
    }
    const stillThere = chosen !== null && this.state.taskLists.some((list) => list.id === chosen);
    const listId = (stillThere ? chosen : null) ?? defaultList(this.state.taskLists)?.id ?? context?.listId;
    if (!listId) {
      this.log.error("❌ addTask: No list_id available - cannot create task without list!");
      return false;
    }
    const now = this.now();
    const task: Task = {
      id: `task_${now}_${randomBase36(9)}`,
      text,
      createdAt: now,
      updatedAt: now,
      textUpdatedAt: now,
      isPinned: pinned,
      pinOrder: pinned ? now : 0,
      sort_order: 0,
      list_id: listId,
      isDirty: true,
    };
    // The sequence as it stands now, after the await above.
    const next = [task, ...this.state.tasks.map((item, index) => ({ ...item, sort_order: index + 1, isDirty: true }))];
    this.setTasks(next);
    this.saveDirty();
    this.saveTasks();
    this.track("task_added", { source: "main_screen", has_pin: pinned });
    return true;
  }

  private yoloMode(): boolean {
    try {
      return this.storage.getItem("yoloMode") === "true";
    } catch {
      return false;
    }
  }

  completeTask(taskId: string): void {
    this.touch();
    const task = this.state.tasks.find((item) => item.id === taskId);
    if (!task) return;
    this.track("task_deleted", { deletion_type: "button", was_pinned: task.isPinned });

    if (this.yoloMode()) {
      this.removeForCompletion(task);
      this.update({ pendingCompletion: null });
      void this.commitCompletion(task, this.syncCode());
      return;
    }

    // A completion still waiting (its toast may be gone already) commits now.
    if (this.waitingCompletion && this.completionTimer !== null) this.commitWaitingCompletion();
    this.removeForCompletion(task);
    const code = this.syncCode();
    this.completionMarker = task.id;
    this.waitingCompletion = task;
    this.waitingCode = code;
    this.keepStoredCompletion({ task, until: this.now() + UNDO_MS, code });
    this.completionTimer = setTimeout(() => {
      if (this.completionMarker !== task.id) return;
      if (this.state.pendingCompletion?.task.id === task.id) this.update({ pendingCompletion: null });
      this.commitWaitingCompletion();
    }, UNDO_MS);
    this.update({ pendingCompletion: { task } });
  }

  private removeForCompletion(task: Task): void {
    this.recentlyDeletedIds.add(task.id);
    this.setTasks(this.state.tasks.filter((item) => item.id !== task.id));
    this.saveTasks();
  }

  /** Commits the completion waiting out its undo time now (its time is up, another came, or the page goes away). */
  private commitWaitingCompletion(): void {
    const waiting = this.waitingCompletion;
    if (!waiting) return;
    if (this.completionTimer !== null) clearTimeout(this.completionTimer);
    this.completionTimer = null;
    this.completionMarker = null;
    this.waitingCompletion = null;
    void this.commitCompletion(waiting, this.waitingCode);
  }

  /**
   * The page goes away (unload, end of the program): the undo can no longer be
   * reached, so a completion still in its undo time is committed. Its owed
   * write is recorded first, so a write the end cuts short is made at the next start.
   */
  commitOnLeave(): void {
    if (this.waitingCompletion) {
      this.update({ pendingCompletion: null });
      this.commitWaitingCompletion();
    }
    this.flushSaves();
  }

  private readStoredCompletions(): StoredCompletion[] {
    try {
      const raw = this.storage.getItem(PENDING_COMPLETION_KEY);
      if (!raw) return [];
      const parsed: unknown = JSON.parse(raw);
      // An earlier run kept a single entry.
      const entries: unknown[] = Array.isArray(parsed) ? parsed : [parsed];
      return entries.flatMap((item) => {
        if (typeof item !== "object" || item === null) return [];
        const entry = item as Partial<StoredCompletion>;
        const task = entry.task as Task | undefined;
        if (!task || typeof task.id !== "string" || typeof entry.until !== "number") return [];
        return [{ task, until: entry.until, code: typeof entry.code === "string" ? entry.code : null }];
      });
    } catch {
      return [];
    }
  }

  private writeStoredCompletions(entries: StoredCompletion[]): void {
    try {
      if (entries.length > 0) this.storage.setItem(PENDING_COMPLETION_KEY, JSON.stringify(entries));
      else this.storage.removeItem(PENDING_COMPLETION_KEY);
    } catch (error) {
      this.log.error("[DeleteCache] Failed to keep the completion in its undo time:", error);
    }
  }

  private keepStoredCompletion(entry: StoredCompletion): void {
    this.writeStoredCompletions([...this.readStoredCompletions().filter((kept) => kept.task.id !== entry.task.id), entry]);
  }

  private dropStoredCompletion(taskId: string): void {
    const entries = this.readStoredCompletions();
    const rest = entries.filter((kept) => kept.task.id !== taskId);
    if (rest.length !== entries.length) this.writeStoredCompletions(rest);
  }

  private isStoredCompletion(taskId: string): boolean {
    return this.readStoredCompletions().some((kept) => kept.task.id === taskId);
  }

  /**
   * Completions the last runs left in their undo time (the program ended within
   * it): each task stays out, and is committed now when its time is up, else
   * when it runs out (another page on this storage may still undo it). Those of
   * another code were cleared with that code's data.
   */
  private resumeStoredCompletions(code: string | null, now: number): void {
    const entries = this.readStoredCompletions();
    const ours = entries.filter((entry) => entry.code === code);
    if (ours.length !== entries.length) this.writeStoredCompletions(ours);
    for (const { task, until } of ours) {
      if (task.id === this.waitingCompletion?.id) continue;
      this.recentlyDeletedIds.add(task.id);
      if (until <= now) {
        void this.commitCompletion(task, code);
        continue;
      }
      setTimeout(() => {
        if (this.isStoredCompletion(task.id)) void this.commitCompletion(task, code);
      }, until - now);
    }
  }

  /**
   * The one place a completion is committed (undo time over, another
   * completion, no undo, the page going away, or a start finding one left
   * over): the task's row is soft-deleted. The owed write is recorded before
   * it is sent and settled once the row is written, so no end of the program
   * and no failed write brings the task back.
   */
  async commitCompletion(task: Task, code: string | null): Promise<void> {
    this.dropStoredCompletion(task.id);
    this.announceCompletion(task.id);
    if (!isSynced(task)) {
      setTimeout(() => this.recentlyDeletedIds.delete(task.id), FORGET_LOCAL_MS);
      return;
    }
    if (this.syncCode() !== code) {
      // The code changed under it: that code's data is gone from here, and its row is not the new code's.
      this.log.warn("[DeleteCache] Completion of another sync code not sent:", task.id);
      return;
    }
    const committedAt = this.now();
    writeOwedWrite(this.storage, PENDING_DELETIONS_KEY, task.id, committedAt, code, this.log);
    this.pendingOperationIds.add(task.id);
    const ok = await this.commitTaskDeletion(task, committedAt);
    this.pendingOperationIds.delete(task.id);
    // Kept until a retry succeeds, so no sync brings the task back meanwhile.
    if (!ok) return;
    writeOwedWrite(this.storage, PENDING_DELETIONS_KEY, task.id, null, code, this.log);
    recordDeletedTask(this.storage, task.id, committedAt, this.log);
    setTimeout(() => this.recentlyDeletedIds.delete(task.id), FORGET_SYNCED_MS);
  }

  async commitTaskDeletion(task: Task, startedAt: number = this.now()): Promise<boolean> {
    const rows = this.deps.rows;
    if (!rows) return false;
    try {
      const result = await rows.updateTask(task.id, this.scope(), {
        deleted: true,
        deleted_at: iso(startedAt),
        updated_at: iso(startedAt),
        completed_at: iso(this.now()),
      });
      if (result.error) {
        this.log.error("Error deleting task permanently:", result.error);
        return false;
      }
      return true;
    } catch (error) {
      this.log.error("Error deleting task permanently:", error);
      return false;
    }
  }

  undoCompletion(): void {
    const pending = this.state.pendingCompletion;
    if (!pending) return;
    this.touch();
    if (this.completionMarker !== pending.task.id) {
      // Its time is up already; the completion stands.
      this.update({ pendingCompletion: null });
      return;
    }
    if (this.completionTimer !== null) clearTimeout(this.completionTimer);
    this.completionTimer = null;
    this.completionMarker = null;
    this.waitingCompletion = null;
    this.dropStoredCompletion(pending.task.id);
    this.track("task_restored");
    this.recentlyDeletedIds.delete(pending.task.id);
    // The row was never marked deleted while the completion waited, so nothing is written.
    const restored: Task = { ...pending.task, isDirty: true, updatedAt: this.now() };
    const next = sortForRestore([...this.state.tasks.filter((task) => task.id !== restored.id), restored]);
    this.update({ pendingCompletion: null });
    this.setTasks(next);
    this.saveDirty();
    this.saveTasks();
  }

  async saveTaskEdit(taskId: string): Promise<void> {
    const text = this.state.editText.trim();
    if (text === "" || text === ENCRYPTED_PLACEHOLDER) return;
    if (!this.state.tasks.some((task) => task.id === taskId)) return;
    this.touch();
    const now = this.now();
    this.replaceTask(taskId, (task) => ({ ...task, text, updatedAt: now, textUpdatedAt: now, isDirty: true }));
    this.saveDirty();
    this.saveTasks();
    this.track("task_edited");

    const code = this.syncCode();
    const rows = this.deps.rows;
    if (code && rows) {
      let encrypted: string | null = null;
      try {
        if (!this.deps.encryptText) throw new Error("no encryption available");
        encrypted = await this.deps.encryptText(text, code);
        if (encrypted === null) throw new Error("encryption failed");
      } catch (error) {
        // Fails closed: the task stays dirty and the sync uploads it once it can encrypt.
        this.log.error("[E2EE] ❌ Encryption failed for edit, keeping it local:", error);
      }
      if (encrypted !== null) {
        try {
          const result = await rows.updateTask(taskId, this.scope(), {
            text: ENCRYPTED_PLACEHOLDER,
            text_encrypted: encrypted,
            updated_at: iso(now),
            text_updated_at: iso(now),
          });
          if (result.error) this.log.error("Error updating task text:", result.error);
        } catch (error) {
          this.log.error("Error updating task text:", error);
        }
      }
    }
    // Another editor may have been opened while the write ran.
    if (this.state.editingTask === taskId) this.cancelEdit();
  }

  togglePin(taskId: string): void {
    this.touch();
    const task = this.state.tasks.find((item) => item.id === taskId);
    if (!task) return;
    const now = this.now();
    const wasPinned = task.isPinned;
    const previousPinOrder = task.pinOrder;
    const previousPinTime = task.pinUpdatedAt;
    let fields: Record<string, unknown>;
    if (wasPinned) {
      this.track("pin_toggle", { is_pinned: false });
      this.replaceTask(taskId, (item) => {
        const next: Task = { ...item, isPinned: false, updatedAt: now, pinUpdatedAt: now };
        delete next.pinOrder;
        return next;
      });
      fields = { is_pinned: false, pin_order: null, pinned_at: null, pin_updated_at: iso(now), updated_at: iso(now) };
    } else {
      this.track("pin_toggle", { is_pinned: true });
      const rank = Math.max(0, ...this.state.tasks.filter((item) => item.isPinned).map((item) => item.pinOrder ?? 0)) + 1;
      this.replaceTask(taskId, (item) => ({ ...item, isPinned: true, pinOrder: rank, updatedAt: now, pinUpdatedAt: now }));
      fields = { is_pinned: true, pin_order: rank, pinned_at: iso(now), pin_updated_at: iso(now), updated_at: iso(now) };
    }
    this.saveTasks();
    const rows = this.deps.rows;
    if (!rows) return;
    if (!isSynced(task)) {
      // No row yet: the pin goes up with the task's first upload.
      this.replaceTask(taskId, (item) => (item.isDirty ? null : { ...item, isDirty: true }));
      this.saveDirty();
      return;
    }
    this.pendingOperationIds.add(taskId);
    const label = wasPinned ? "unpin" : "pin";
    const revert = () => {
      // Only this task's pin goes back; everything else done meanwhile stays.
      const changed = this.replaceTask(taskId, (item) => {
        if (item.isPinned === wasPinned) return null;
        const next: Task = { ...item, isPinned: wasPinned, updatedAt: task.updatedAt };
        if (previousPinOrder === undefined) delete next.pinOrder;
        else next.pinOrder = previousPinOrder;
        if (previousPinTime === undefined) delete next.pinUpdatedAt;
        else next.pinUpdatedAt = previousPinTime;
        return next;
      });
      if (changed) this.saveTasks();
    };
    // One pin write per task at a time, in the order made, so a quick pin then unpin ends unpinned.
    const before = this.pinWrites.get(taskId) ?? Promise.resolve();
    const write = before.then(async () => {
      try {
        const result = await rows.updateTask(taskId, this.scope(), fields);
        if (result.error) {
          this.log.error(`❌ Background ${label} failed:`, result.error);
          revert();
        }
      } catch (error) {
        this.log.error(`❌ Background ${label} error:`, error);
        revert();
      } finally {
        if (this.pinWrites.get(taskId) === write) {
          this.pinWrites.delete(taskId);
          this.pendingOperationIds.delete(taskId);
        }
      }
    });
    this.pinWrites.set(taskId, write);
  }

  /**
   * Gives tasks another list: saved locally at once and dirty until the row
   * write succeeds (a failed write leaves the upload to the sync).
   */
  private async assignList(taskIds: readonly string[], listId: string, writeRows: boolean): Promise<void> {
    const now = this.now();
    const ids = new Set(taskIds);
    const wasDirty = new Map<string, boolean>();
    this.setTasks(
      this.state.tasks.map((task) => {
        if (!ids.has(task.id)) return task;
        wasDirty.set(task.id, task.isDirty);
        return { ...task, list_id: listId, updatedAt: now, listUpdatedAt: now, isDirty: true };
      }),
    );
    this.saveDirty();
    this.saveTasks();
    const code = this.syncCode();
    const rows = this.deps.rows;
    if (!writeRows || !code || !rows) return;
    for (const id of wasDirty.keys()) {
      let ok = false;
      try {
        const result = await rows.updateTask(id, this.scope(), { list_id: listId, list_updated_at: iso(now), updated_at: iso(now) });
        if (result.error) this.log.error("Error moving task to list:", result.error);
        else ok = true;
      } catch (error) {
        this.log.error("Error moving task to list:", error);
      }
      if (ok && wasDirty.get(id) === false) {
        const cleaned = this.replaceTask(id, (task) =>
          task.updatedAt === now && task.list_id === listId && task.isDirty ? { ...task, isDirty: false } : null,
        );
        if (cleaned) this.saveDirty();
      }
    }
  }

  async moveTaskToList(taskId: string, listId: string): Promise<void> {
    if (!this.state.tasks.some((task) => task.id === taskId)) return;
    this.touch();
    await this.assignList([taskId], listId, true);
  }

  /** Moves tasks for the sync (no user change, so no quiet period); their rows are written as a move's. */
  async reassignTasks(taskIds: readonly string[], listId: string): Promise<void> {
    if (taskIds.length > 0) await this.assignList(taskIds, listId, true);
  }

  async repairMissingListIds(): Promise<void> {
    if (this.repairRunning || !this.syncCode() || this.state.taskLists.length === 0) return;
    const missing = this.state.tasks.filter((task) => !task.list_id).map((task) => task.id);
    if (missing.length === 0) return;
    this.repairRunning = true;
    try {
      await this.assignList(missing, defaultList(this.state.taskLists)!.id, true);
    } finally {
      this.repairRunning = false;
    }
  }

  // ---- reorder ----

  async reorderTasks(handed: Task[]): Promise<void> {
    this.track("task_reordered", { task_count: handed.length });
    this.touch();
    const old = this.state.tasks;
    const oldById = new Map(old.map((task) => [task.id, task]));
    const now = this.now();
    const pinChanged = new Set<string>();
    // The view's copies may be stale: only their order is applied, to the tasks as they stand now.
    const current = handed.flatMap((task): Task[] => {
      const live = oldById.get(task.id);
      if (!live) return [];
      if (live.isPinned !== task.isPinned) return [live];
      if (live.sort_order === task.sort_order && (!live.isPinned || live.pinOrder === task.pinOrder)) return [live];
      return [live.isPinned ? { ...live, sort_order: task.sort_order, pinOrder: task.pinOrder } : { ...live, sort_order: task.sort_order }];
    });
    const marked = current.map((task) => {
      const before = oldById.get(task.id);
      if (before === task) return task;
      if (before && task.isPinned && before.pinOrder !== task.pinOrder) pinChanged.add(task.id);
      if (before && before.sort_order !== task.sort_order) return { ...task, updatedAt: now, isDirty: true };
      return { ...task, updatedAt: before?.updatedAt ?? task.updatedAt, isDirty: before?.isDirty ?? task.isDirty };
    });
    const handedIds = new Set(marked.map((task) => task.id));
    let next: Task[];
    if (this.state.selectedListId === null) {
      next = [...marked, ...old.filter((task) => !handedIds.has(task.id))];
    } else {
      const queue = [...marked];
      next = old.map((task) => (handedIds.has(task.id) ? (queue.shift() ?? task) : task));
    }
    this.setTasks(next);
    this.saveDirty();
    this.saveTasks();

    const ordered = marked
      .filter((task) => !task.isPinned)
      .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0));
    const pinnedIds = marked
      .filter((task) => task.isPinned)
      .sort((a, b) => (a.pinOrder ?? 0) - (b.pinOrder ?? 0))
      .map((task) => task.id);
    const orderedIds = ordered.map((task) => task.id);
    const code = this.syncCode();
    const rows = this.deps.rows;
    const anyDirty = marked.some((task) => task.isDirty);

    let applied = false;
    if (code && rows && anyDirty) {
      const call = (checksum: string): Promise<DbResult> =>
        rows.reorderTasksGuarded({
          p_sync_code: code,
          p_ordered_client_ids: orderedIds,
          p_pinned_client_ids: pinnedIds,
          p_expected_checksum: checksum,
        });
      try {
        const first = await call(reorderChecksum(old));
        if (first.error) {
          this.log.error("[Reorder RPC Guarded] ❌ Failed:", first.error);
        } else if (first.data === false) {
          this.log.warn("[Reorder RPC Guarded] Baseline stale. Reloading DB order and retrying once...");
          const fetched = await rows.fetchTaskOrder(code);
          if (fetched.error || !fetched.data) {
            this.log.error("[Reorder RPC Guarded] ❌ Retry failed:", fetched.error);
          } else {
            const checksum = fetched.data
              .filter((row) => row.is_pinned !== true && row.deleted !== true)
              .map((row) => row.client_id)
              .join(",");
            const second = await call(checksum);
            if (second.error || second.data === false) {
              this.log.error("[Reorder RPC Guarded] ❌ Retry failed:", second.error ?? second.data);
            } else {
              applied = true;
            }
          }
        } else {
          applied = true;
        }
      } catch (error) {
        this.log.error("[Reorder RPC Guarded] ❌ Exception:", error);
      }
      for (const id of orderedIds) {
        this.recentlyReorderedIds.add(id);
        setTimeout(() => this.recentlyReorderedIds.delete(id), REORDER_SHIELD_MS);
      }
    }

    if (applied) {
      // Clear only the marks this reorder set, and only where the order still stands.
      const sent = new Map(ordered.map((task) => [task.id, task.sort_order]));
      let cleaned = false;
      const current = this.state.tasks.map((task) => {
        const before = oldById.get(task.id);
        if (!sent.has(task.id) || before?.isDirty || !task.isDirty || task.sort_order !== sent.get(task.id)) return task;
        cleaned = true;
        return { ...task, isDirty: false };
      });
      if (cleaned) {
        this.setTasks(current);
        this.saveDirty();
      }
    } else if (pinChanged.size > 0) {
      // The pinned order has no other way to the database than an upload.
      const sentPin = new Map(marked.map((task) => [task.id, task.pinOrder]));
      let changed = false;
      const current = this.state.tasks.map((task) => {
        if (!pinChanged.has(task.id) || task.isDirty || task.pinOrder !== sentPin.get(task.id)) return task;
        changed = true;
        return { ...task, isDirty: true, updatedAt: now };
      });
      if (changed) {
        this.setTasks(current);
        this.saveDirty();
        this.saveTasks();
      }
    }
  }

  // ---- lists ----

  /**
   * Takes the list manager's whole set, but stores and writes only what this
   * device changed: a list it did not touch keeps its record (and the newer
   * name or colour a sync brings for it), and a list it touched sends only the
   * columns it changed, so a rename made elsewhere is never written back over.
   */
  async saveTaskListChanges(next: TaskList[]): Promise<void> {
    this.touch();
    const before = new Map(this.state.taskLists.map((list) => [list.id, list]));
    const changes: ListChange[] = [];
    const lists = next.map((list) => {
      const was = before.get(list.id);
      const columns = was ? changedListColumns(was, list) : null;
      if (was && columns && columns.size === 0) {
        // Untouched; one with unsent changes goes up whole.
        if (was.isDirty) changes.push({ list: was, columns: null });
        return was;
      }
      const marked = { ...list, isDirty: true };
      changes.push({ list: marked, columns: was?.isDirty ? null : columns });
      return marked;
    });
    this.setTaskLists(lists);
    this.saveLists(lists);
    const code = this.syncCode();
    const rows = this.deps.rows;
    if (!code || !rows) {
      // Nothing was written, so every changed list stays dirty for a later list sync.
      this.log.warn("[TaskListManager] Cannot save list - no sync code available");
      return;
    }
    if (changes.length === 0) return;
    // One save at a time in the order made, so the newest change reaches the database last.
    const write = this.listSaves.then(() => this.writeLists(changes, code, rows));
    this.listSaves = write.catch(() => undefined);
    await write;
  }

  private async writeLists(changes: ListChange[], code: string, rows: TaskRowWriter): Promise<void> {
    const written = new Map<string, TaskList>();
    const ordered = [...changes].sort((a, b) => (a.list.position ?? 0) - (b.list.position ?? 0));
    for (const { list, columns } of ordered) {
      const all = columns === null;
      const row: Record<string, unknown> = { id: list.id, sync_code: code, updated_at: iso(this.now()) };
      if (all || columns.has("name")) {
        let encrypted: string | null = null;
        if (list.name) {
          try {
            if (!this.deps.encryptText) throw new Error("no encryption available");
            encrypted = await this.deps.encryptText(list.name, code);
            if (encrypted === null) throw new Error("encryption failed");
          } catch (error) {
            // Fails closed: the name is never uploaded in plain; the list stays dirty.
            this.log.error("[TaskListManager] Encryption failed:", error);
            this.markListDirty(list.id);
            continue;
          }
        }
        row.name = encrypted !== null ? ENCRYPTED_PLACEHOLDER : list.name;
        if (encrypted !== null) row.name_encrypted = encrypted;
      }
      if (all || columns.has("color")) row.color = list.color;
      if (all || columns.has("position")) {
        row.position = list.position;
        row.is_default = list.position === 0;
      }
      let failed = false;
      try {
        const result = await rows.upsertTaskList(row);
        if (result.error) {
          const { code: errorCode, message, details, hint } = result.error;
          this.log.error("[TaskListManager] Error saving list:", { code: errorCode, message, details, hint });
          failed = true;
        }
      } catch (error) {
        this.log.error("[TaskListManager] Error saving list:", error);
        failed = true;
      }
      if (failed) {
        this.log.warn("[TaskListManager] DB error but keeping local state (will retry on next sync)");
        this.markListDirty(list.id);
      } else {
        written.set(list.id, list);
      }
    }
    // Lists changed again while the writes ran keep their dirty mark.
    const same = (a: TaskList, b: TaskList) =>
      a === b || (a.name === b.name && a.color === b.color && a.position === b.position && a.updated_at === b.updated_at);
    const next = this.state.taskLists.map((list) => {
      const sent = written.get(list.id);
      return sent && same(sent, list) && list.isDirty ? { ...list, isDirty: false } : list;
    });
    this.update({ taskLists: next });
    this.saveLists(next);
  }

  private markListDirty(listId: string): void {
    const next = this.state.taskLists.map((list) => (list.id === listId ? { ...list, isDirty: true } : list));
    this.update({ taskLists: next });
    this.saveLists(next);
  }

  async deleteTaskList(listId: string): Promise<void> {
    this.touch();
    const fallback = defaultList(this.state.taskLists);
    if (!fallback || fallback.id === listId) return;
    if (!this.state.taskLists.some((list) => list.id === listId)) return;
    const moving = this.state.tasks.filter((task) => task.list_id === listId).map((task) => task.id);
    const remaining = this.state.taskLists.filter((list) => list.id !== listId);
    this.update({
      taskLists: remaining,
      selectedListId: this.state.selectedListId === listId ? null : this.state.selectedListId,
    });
    this.saveLists(remaining);
    const code = this.syncCode();
    const rows = this.deps.rows;
    if (code && rows) this.rememberListDeletion(listId);
    await this.assignList(moving, fallback.id, true);
    if (code && rows) await this.writeListDeletion(listId);
  }

  private rememberListDeletion(listId: string): void {
    writeOwedWrite(this.storage, PENDING_LIST_DELETIONS_KEY, listId, this.now(), this.syncCode(), this.log);
  }

  /** Ids of deleted lists whose row is not yet marked deleted (the list sync must not bring them back). */
  pendingListDeletionIds(): string[] {
    return Object.keys(readOwedWrites(this.storage, PENDING_LIST_DELETIONS_KEY, this.syncCode(), this.log));
  }

  private async writeListDeletion(listId: string): Promise<boolean> {
    const rows = this.deps.rows;
    if (!rows) return false;
    try {
      const result = await rows.updateTaskList(listId, { deleted: true, updated_at: iso(this.now()) });
      if (result.error) {
        this.log.error("❌ Failed to mark list as deleted:", result.error);
        return false;
      }
    } catch (error) {
      this.log.error("❌ Failed to mark list as deleted:", error);
      return false;
    }
    writeOwedWrite(this.storage, PENDING_LIST_DELETIONS_KEY, listId, null, this.syncCode(), this.log);
    return true;
  }

  /** Retries deletions whose row write failed earlier; safe to call at any time. */
  async flushPendingWrites(): Promise<void> {
    if (!this.deps.rows || this.flushing) return;
    this.flushing = true;
    try {
      await this.flushOnce();
    } finally {
      this.flushing = false;
    }
  }

  private async flushOnce(): Promise<void> {
    const code = this.syncCode();
    const deletions = readPendingDeletions(this.storage, this.log, code);
    for (const [id, time] of Object.entries(deletions)) {
      // A code change while these ran: the rest belong to the old code and are not sent.
      if (this.syncCode() !== code) break;
      const task = { id } as Task;
      this.pendingOperationIds.add(id);
      const ok = await this.commitTaskDeletion(task, time);
      this.pendingOperationIds.delete(id);
      if (!ok || this.syncCode() !== code) continue;
      writeOwedWrite(this.storage, PENDING_DELETIONS_KEY, id, null, code, this.log);
      recordDeletedTask(this.storage, id, this.now(), this.log);
      setTimeout(() => this.recentlyDeletedIds.delete(id), FORGET_SYNCED_MS);
    }
    if (this.syncCode()) {
      for (const listId of this.pendingListDeletionIds()) await this.writeListDeletion(listId);
    }
  }

  hasPendingWrites(): boolean {
    return (
      Object.keys(readPendingDeletions(this.storage, this.log, this.syncCode())).length > 0 || this.pendingListDeletionIds().length > 0
    );
  }

  /** Re-applies stored dirty marks (used when the sync replaces the sequence). */
  applyDirtyMetadata(tasks: Task[]): Task[] {
    this.flushSaves();
    return applyDirtyMetadata(this.storage, tasks, this.log);
  }
}

export function clampListName(name: string): string {
  return name.trim().slice(0, MAX_LIST_NAME);
}
