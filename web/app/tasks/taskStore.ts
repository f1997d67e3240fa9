import {
  applyDirtyMetadata,
  computeListCounts,
  loadDeletedTasksCache,
  loadTaskListsFromStorage,
  loadTasksFromStorage,
  readPendingDeletions,
  readStoredLists,
  readStoredTasks,
  readSyncCode,
  saveDirtyMetadata,
  saveTaskListsToStorage,
  saveTasksToStorage,
  taskListsKey,
  tasksKey,
  type KeyValueStorage,
} from "./storage";
import { defaultList, sortListsByPosition, topSortOrder } from "./order";
import { storedTaskTimes, takeStoredTimes, type DbResult, type RowScope, type TaskRowWriter, type TaskTimes } from "./rows";
import { ENCRYPTED_PLACEHOLDER, MAX_LIST_NAME, type Logger, type Task, type TaskList } from "./types";
import { DEFAULT_LISTS, newListId } from "./palette";
import { addsToStored, listKind, removalsKey, TabFollower, taskKind, type MergeResult } from "./tabMerge";
import { SaveQueue, immediately, type SaveScheduler } from "./saveQueue";
import { keepUnchanged } from "./records";
import { isSynced, iso, type StoreHost, type TaskPageState } from "./storeHost";
import { CompletionQueue } from "./completionQueue";
import { ListWrites } from "./listWrites";
import { reorderTasks } from "./reorder";

export type { PendingCompletion, TaskPageState } from "./storeHost";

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

function randomBase36(length: number): string {
  let out = "";
  while (out.length < length) out += Math.random().toString(36).slice(2);
  return out.slice(0, length);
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
  private addListeners = new Set<(taskId: string) => void>();
  private readonly pinWrites = new Map<string, Promise<void>>();
  private repairRunning = false;
  private flushing = false;
  /** What this tab last read from or wrote to its tasks and lists keys; another tab's write differs from it. */
  private readonly taskTabs: TabFollower<Task>;
  private readonly listTabs: TabFollower<TaskList>;
  private readonly storage: KeyValueStorage;
  private readonly log: Logger;
  private readonly now: () => number;
  private readonly saves: SaveQueue;
  private readonly completions: CompletionQueue;
  private readonly listWrites: ListWrites;
  /** What the parts above see of this store. */
  private readonly host: StoreHost;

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
    this.host = {
      storage: this.storage,
      log: this.log,
      now: this.now,
      recentlyDeletedIds: this.recentlyDeletedIds,
      pendingOperationIds: this.pendingOperationIds,
      recentlyReorderedIds: this.recentlyReorderedIds,
      state: () => this.state,
      update: (patch) => this.update(patch),
      setTasks: (next) => this.setTasks(next),
      setTaskLists: (next) => this.setTaskLists(next),
      saveTasks: () => this.saveTasks(),
      saveDirty: () => this.saveDirty(),
      saveLists: (lists) => this.saveLists(lists),
      syncCode: () => this.syncCode(),
      scope: () => this.scope(),
      rows: () => this.deps.rows ?? null,
      encryptText: (text, code) => {
        const encrypt = this.deps.encryptText;
        return encrypt ? encrypt(text, code) : Promise.reject(new Error("no encryption available"));
      },
      touch: () => this.touch(),
      track: (event, properties) => this.track(event, properties),
      assignList: (taskIds, listId, writeRows) => this.assignList(taskIds, listId, writeRows),
    };
    this.completions = new CompletionQueue(this.host);
    this.listWrites = new ListWrites(this.host);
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
  onCompletionCommitted = (listener: (taskId: string) => void): (() => void) => this.completions.onCompletionCommitted(listener);

  /** Tells `listener` the id of each task added here, once it is in the sequence and stored. */
  onTaskAdded = (listener: (taskId: string) => void): (() => void) => {
    this.addListeners.add(listener);
    return () => this.addListeners.delete(listener);
  };

  private update(patch: Partial<TaskPageState>): void {
    const next = { ...this.state, ...patch };
    if (patch.tasks || patch.taskLists) next.listCounts = computeListCounts(next.tasks, next.taskLists);
    // A chosen list that is gone (deleted elsewhere, or by a merge) would leave
    // the page filtered to nothing: it shows all tasks, as after a deletion here.
    if (patch.taskLists && next.selectedListId !== null && !next.taskLists.some((list) => list.id === next.selectedListId)) {
      next.selectedListId = null;
    }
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
    this.completions.resumeStoredCompletions(code, now);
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
    // On top of the sequence as it stands now, after the await above: below
    // every order it holds, so no other task is renumbered. Only the new task
    // goes up; renumbering them all would write this device's view of the
    // order over tasks that arrived from elsewhere and are not placed here yet.
    const current = this.state.tasks;
    task.sort_order = topSortOrder(current);
    this.setTasks([task, ...current]);
    this.saveDirty();
    this.saveTasks();
    this.track("task_added", { source: "main_screen", has_pin: pinned });
    for (const listener of this.addListeners) listener(task.id);
    return true;
  }

  completeTask(taskId: string): void {
    this.completions.completeTask(taskId);
  }

  /**
   * The page goes away (unload, end of the program): a completion still in its
   * undo time is committed, and the waiting saves are written.
   */
  commitOnLeave(): void {
    this.completions.commitOnLeave();
    this.flushSaves();
  }

  /** Soft-deletes a completed task's row; see the completion queue. */
  commitCompletion(task: Task, code: string | null): Promise<void> {
    return this.completions.commitCompletion(task, code);
  }

  commitTaskDeletion(task: Task, startedAt: number = this.now()): Promise<boolean> {
    return this.completions.commitTaskDeletion(task, startedAt);
  }

  undoCompletion(): void {
    this.completions.undoCompletion();
  }

  /** The sync wrote the first row of a task that has left the sequence meanwhile (completed). */
  noteRowWritten(taskId: string, at: number = this.now()): void {
    this.completions.noteRowWritten(taskId, at);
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
          else this.takeStoredTimes(taskId, { updatedAt: now, textUpdatedAt: now }, result);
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
        } else {
          this.takeStoredTimes(taskId, { updatedAt: now, pinUpdatedAt: now }, result);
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
      let storedAt = now;
      try {
        const result = await rows.updateTask(id, this.scope(), { list_id: listId, list_updated_at: iso(now), updated_at: iso(now) });
        if (result.error) this.log.error("Error moving task to list:", result.error);
        else {
          ok = true;
          storedAt = storedTaskTimes(result.data).updatedAt ?? now;
          this.takeStoredTimes(id, { updatedAt: now, listUpdatedAt: now }, result);
        }
      } catch (error) {
        this.log.error("Error moving task to list:", error);
      }
      if (ok && wasDirty.get(id) === false) {
        const cleaned = this.replaceTask(id, (task) =>
          task.updatedAt === storedAt && task.list_id === listId && task.isDirty ? { ...task, isDirty: false } : null,
        );
        if (cleaned) this.saveDirty();
      }
    }
  }

  /** A row write succeeded: the times it sent take the values the row stored. */
  private takeStoredTimes(taskId: string, sent: TaskTimes, result: DbResult): void {
    const stored = storedTaskTimes(result.data);
    if (this.replaceTask(taskId, (task) => takeStoredTimes(task, sent, stored))) this.saveTasks();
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

  reorderTasks(handed: Task[]): Promise<void> {
    return reorderTasks(this.host, handed);
  }

  // ---- lists ----

  /** Stores the list manager's set and writes what this device changed on it. */
  saveTaskListChanges(next: TaskList[]): Promise<void> {
    return this.listWrites.saveTaskListChanges(next);
  }

  deleteTaskList(listId: string): Promise<void> {
    return this.listWrites.deleteTaskList(listId);
  }

  /** Ids of deleted lists whose row is not yet marked deleted (the list sync must not bring them back). */
  pendingListDeletionIds(): string[] {
    return this.listWrites.pendingListDeletionIds();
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
    await this.completions.retryOwedDeletions();
    await this.listWrites.retryOwedDeletions();
  }

  hasPendingWrites(): boolean {
    return this.completions.hasOwedDeletions() || this.pendingListDeletionIds().length > 0;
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
