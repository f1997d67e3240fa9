import { ENCRYPTED_PLACEHOLDER, type Logger, type Task, type TaskList } from "./types";

/** The part of the web view's local storage the store uses. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export const DIRTY_METADATA_KEY = "dirtyTasksMetadata";
export const DELETED_CACHE_KEY = "deletedTasksCache";
/** Soft deletions whose row write failed; kept until a retry succeeds. */
export const PENDING_DELETIONS_KEY = "pendingTaskDeletions";
/** List deletions whose row write is still owed. */
export const PENDING_LIST_DELETIONS_KEY = "pendingListDeletions";
/** The completion waiting out its undo time, so an end of the program within it loses nothing. */
export const PENDING_COMPLETION_KEY = "pendingCompletion";
export const DELETED_CACHE_TTL_MS = 300_000;

export function tasksKey(syncCode: string | null): string {
  return syncCode ? `tasks_${syncCode}` : "tasks";
}
export function taskListsKey(syncCode: string | null): string {
  return syncCode ? `taskLists_${syncCode}` : "taskLists";
}

export function readSyncCode(storage: KeyValueStorage): string | null {
  try {
    const code = storage.getItem("syncCode");
    return code ? code : null;
  } catch {
    return null;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function toMillis(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "") {
    const asNumber = Number(value);
    if (Number.isFinite(asNumber)) return asNumber;
    const parsed = Date.parse(value);
    if (Number.isFinite(parsed)) return parsed;
  }
  return undefined;
}

function toNumber(value: unknown): number | undefined {
  const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  if (typeof number !== "number" || !Number.isFinite(number)) return undefined;
  // -0 would not survive a save (JSON writes it as 0), so a re-read would differ.
  return number === 0 ? 0 : number;
}

const finite = (value: unknown): boolean => typeof value === "number" && Number.isFinite(value);
const absentOrFinite = (value: unknown): boolean => value === undefined || finite(value);

/**
 * A record that normalising would only copy: every member the page reads has its
 * own type already, and no older spelling stands in for a missing one.
 */
function isStoredShape(raw: Record<string, unknown>): boolean {
  return (
    typeof raw.id === "string" &&
    raw.id !== "" &&
    typeof raw.text === "string" &&
    finite(raw.createdAt) &&
    finite(raw.updatedAt) &&
    finite(raw.textUpdatedAt) &&
    typeof raw.isPinned === "boolean" &&
    (raw.isPinned || raw.is_pinned === undefined) &&
    finite(raw.sort_order) &&
    !Object.is(raw.sort_order, -0) &&
    typeof raw.isDirty === "boolean" &&
    (raw.pinOrder === undefined ? raw.pin_order === undefined : finite(raw.pinOrder) && !Object.is(raw.pinOrder, -0)) &&
    absentOrFinite(raw.deletedAt) &&
    absentOrFinite(raw.lastSyncedAt) &&
    absentOrFinite(raw.pinUpdatedAt) &&
    absentOrFinite(raw.listUpdatedAt) &&
    (raw.list_id === undefined || raw.list_id === null || typeof raw.list_id === "string")
  );
}

/**
 * Makes one stored element a task, or null when it has no usable id and text.
 * Older records (times as text, missing order fields, snake-case pins) are read
 * leniently; members the page does not know are kept as they are.
 */
export function normalizeStoredTask(raw: unknown): Task | null {
  if (!isRecord(raw)) return null;
  // What this page wrote itself is in shape already: kept as it is, not copied.
  if (isStoredShape(raw)) return raw as unknown as Task;
  return copyStoredTask(raw);
}

/** The lenient reading of one stored record, always as a new record. */
export function copyStoredTask(raw: unknown): Task | null {
  if (!isRecord(raw)) return null;
  const id = typeof raw.id === "string" ? raw.id : typeof raw.id === "number" ? String(raw.id) : "";
  if (!id) return null;
  if (typeof raw.text !== "string") return null;
  const createdAt = toMillis(raw.createdAt ?? raw.created_at) ?? 0;
  const updatedAt = toMillis(raw.updatedAt ?? raw.updated_at) ?? createdAt;
  const task: Task = {
    ...raw,
    id,
    text: raw.text,
    createdAt,
    updatedAt,
    textUpdatedAt: toMillis(raw.textUpdatedAt) ?? createdAt,
    isPinned: raw.isPinned === true || raw.is_pinned === true,
    sort_order: toNumber(raw.sort_order) ?? 0,
    isDirty: raw.isDirty === true,
  };
  const pinOrder = toNumber(raw.pinOrder ?? raw.pin_order);
  if (pinOrder === undefined) delete task.pinOrder;
  else task.pinOrder = pinOrder;
  const deletedAt = toMillis(raw.deletedAt);
  if (deletedAt === undefined) delete task.deletedAt;
  else task.deletedAt = deletedAt;
  if ("list_id" in raw && raw.list_id !== undefined) {
    task.list_id = typeof raw.list_id === "string" ? raw.list_id : raw.list_id === null ? null : String(raw.list_id);
  }
  for (const member of ["lastSyncedAt", "pinUpdatedAt", "listUpdatedAt"] as const) {
    const time = toMillis(raw[member]);
    if (time === undefined) delete task[member];
    else task[member] = time;
  }
  return task;
}

export function normalizeStoredList(raw: unknown, index: number): TaskList | null {
  if (!isRecord(raw)) return null;
  const id = typeof raw.id === "string" ? raw.id : typeof raw.id === "number" ? String(raw.id) : "";
  if (!id) return null;
  return {
    ...raw,
    id,
    sync_code: typeof raw.sync_code === "string" ? raw.sync_code : "",
    name: typeof raw.name === "string" ? raw.name : "",
    color: typeof raw.color === "string" ? raw.color : "#114B5F",
    position: toNumber(raw.position) ?? index,
    is_default: raw.is_default === true,
    deleted: raw.deleted === true,
    created_at: typeof raw.created_at === "string" ? raw.created_at : "",
    updated_at: typeof raw.updated_at === "string" ? raw.updated_at : "",
    isDirty: raw.isDirty === true,
  };
}

/** Keeps an unreadable stored value aside once, so the next save cannot erase it. */
export function keepUnreadable(storage: KeyValueStorage, key: string, raw: string, log: Logger): void {
  const backupKey = `${key}_unreadable`;
  try {
    if (storage.getItem(backupKey) === null) storage.setItem(backupKey, raw);
    log.warn(`[LocalStorage] Kept an unreadable stored value under ${backupKey}`);
  } catch {
    // Nothing more can be done without storage room.
  }
}

function readArray(
  storage: KeyValueStorage,
  key: string,
  log: Logger,
  what: string,
  raw: string | null = storage.getItem(key),
): unknown[] | null {
  if (raw === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch (error) {
    log.error(`[LocalStorage] Failed to load ${what}:`, error);
    keepUnreadable(storage, key, raw, log);
    return [];
  }
  if (Array.isArray(parsed)) return parsed;
  // An object holding the array under a known member (older wrapping).
  if (isRecord(parsed)) {
    for (const member of ["tasks", "taskLists", "lists", "items"]) {
      if (Array.isArray(parsed[member])) return parsed[member] as unknown[];
    }
  }
  log.error(`[LocalStorage] Failed to load ${what}:`, new Error("stored value is not a list"));
  keepUnreadable(storage, key, raw, log);
  return [];
}

export interface DirtyEntry {
  isDirty: boolean;
  lastSyncedAt?: number;
}

export function saveDirtyMetadata(storage: KeyValueStorage, tasks: readonly Task[], log: Logger): void {
  const metadata: Record<string, DirtyEntry> = {};
  for (const task of tasks) {
    if (task.isDirty === true || task.lastSyncedAt !== undefined) {
      metadata[task.id] = { isDirty: task.isDirty === true, lastSyncedAt: task.lastSyncedAt };
    }
  }
  try {
    storage.setItem(DIRTY_METADATA_KEY, JSON.stringify(metadata));
  } catch (error) {
    log.error("[DirtyTracking] Failed to save:", error);
  }
}

export function applyDirtyMetadata(storage: KeyValueStorage, tasks: Task[], log: Logger): Task[] {
  let metadata: Record<string, unknown>;
  try {
    const raw = storage.getItem(DIRTY_METADATA_KEY);
    const parsed: unknown = raw === null ? {} : JSON.parse(raw);
    if (!isRecord(parsed)) throw new Error("stored dirty metadata is not an object");
    metadata = parsed;
  } catch (error) {
    log.error("[DirtyTracking] Failed to load:", error);
    return tasks;
  }
  // The marks are few (only tasks not yet synced, or synced once); each task's id is looked up in a Map of them.
  const entries = new Map(Object.entries(metadata));
  return tasks.map((task) => {
    const entry = entries.get(task.id);
    const dirty = isRecord(entry) && entry.isDirty === true;
    const synced = isRecord(entry) ? toMillis(entry.lastSyncedAt) : undefined;
    // A record that already carries these marks is kept as it is, so what derives from it need not change.
    const same = synced === undefined ? !("lastSyncedAt" in task) : task.lastSyncedAt === synced;
    if (same && task.isDirty === dirty) return task;
    const next: Task = { ...task, isDirty: dirty };
    if (synced === undefined) delete next.lastSyncedAt;
    else next.lastSyncedAt = synced;
    return next;
  });
}

export interface SaveContext {
  storage: KeyValueStorage;
  syncCode: string | null;
  recentlyDeletedIds: ReadonlySet<string>;
  log: Logger;
}

/**
 * Writes the sequence. A task whose text is the placeholder is never written
 * with it: its last stored record is kept in its place, or it is left out.
 * Every other task is saved regardless.
 */
export function saveTasksToStorage(tasks: readonly Task[], context: SaveContext): string | null {
  const { storage, syncCode, recentlyDeletedIds, log } = context;
  const key = tasksKey(syncCode);
  const placeholders = tasks.filter((task) => task.text === ENCRYPTED_PLACEHOLDER);
  let previous = new Map<string, Task>();
  if (placeholders.length > 0) {
    log.warn(
      `[LocalStorage] ⚠️ Not storing "${ENCRYPTED_PLACEHOLDER}" text of ${placeholders.length} task(s):`,
      placeholders.slice(0, 3).map((task) => task.id.slice(0, 8)),
    );
    try {
      const stored = readArray(storage, key, log, "tasks") ?? [];
      for (const raw of stored) {
        const task = normalizeStoredTask(raw);
        if (task && task.text !== ENCRYPTED_PLACEHOLDER) previous.set(task.id, task);
      }
    } catch {
      previous = new Map();
    }
  }
  const out: Task[] = [];
  for (const task of tasks) {
    if (recentlyDeletedIds.has(task.id)) continue;
    if (task.text === ENCRYPTED_PLACEHOLDER) {
      const kept = previous.get(task.id);
      if (kept) out.push(kept);
      continue;
    }
    out.push(task);
  }
  const raw = JSON.stringify(out);
  try {
    storage.setItem(key, raw);
    return raw;
  } catch (error) {
    log.error("[LocalStorage] Failed to save tasks:", error);
    return null;
  }
}

/** A stored JSON array, or null when the text is not one. */
function parseArray(raw: string): unknown[] | null {
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

/**
 * The sequence another tab stored under `key`, or null when there is none to
 * read. A dirty mark in the record or in the metadata counts: the other tab may
 * have written its metadata before this tab overwrote it.
 */
export function readStoredTasks(storage: KeyValueStorage, raw: string | null, log: Logger): Task[] | null {
  const parsed = raw === null ? null : parseArray(raw);
  if (!parsed) return null;
  const tasks: Task[] = [];
  for (const item of parsed) {
    const task = normalizeStoredTask(item);
    if (task && task.text !== ENCRYPTED_PLACEHOLDER) tasks.push(task);
  }
  return applyDirtyMetadata(storage, tasks, log).map((task, index) => {
    const record = tasks[index];
    if ((!record.isDirty || task.isDirty) && (record.lastSyncedAt === undefined || task.lastSyncedAt !== undefined)) {
      return task;
    }
    const next: Task = { ...task, isDirty: task.isDirty || record.isDirty };
    if (next.lastSyncedAt === undefined && record.lastSyncedAt !== undefined) next.lastSyncedAt = record.lastSyncedAt;
    return next;
  });
}

interface TaskRecords {
  key: string;
  raw: string;
  tasks: Task[];
  skipped: number;
  placeholders: number;
}

// The last sequence read from each storage. The page reads the same stored value
// more than once at start; the same text gives the same records, so they are
// parsed once and shared (records are never changed in place).
const lastRead = new WeakMap<KeyValueStorage, TaskRecords>();

function readTaskRecords(storage: KeyValueStorage, key: string, raw: string, log: Logger): TaskRecords {
  const last = lastRead.get(storage);
  if (last && last.key === key && last.raw === raw) return last;
  const items = readArray(storage, key, log, "tasks", raw) ?? [];
  const tasks: Task[] = [];
  let skipped = 0;
  let placeholders = 0;
  for (const item of items) {
    const task = normalizeStoredTask(item);
    if (!task) skipped += 1;
    else if (task.text === ENCRYPTED_PLACEHOLDER) placeholders += 1;
    else tasks.push(task);
  }
  const read = { key, raw, tasks, skipped, placeholders };
  // Unreadable values are read again each time, so each read keeps them aside and says so.
  if (skipped === 0 && tasks.length + placeholders > 0) lastRead.set(storage, read);
  return read;
}

export interface LoadContext {
  storage: KeyValueStorage;
  syncCode: string | null;
  log: Logger;
}

/**
 * Reads the sequence for the current code (falling back to the code-less key).
 * Elements that are not tasks and placeholder texts are skipped; nothing that
 * can be read is removed from storage.
 */
export function loadTasksFromStorage(context: LoadContext): Task[] {
  const { storage, syncCode, log } = context;
  try {
    let key = tasksKey(syncCode);
    let raw = storage.getItem(key);
    if (raw === null && syncCode) {
      key = tasksKey(null);
      raw = storage.getItem(key);
    }
    if (raw === null) return [];
    const { tasks, skipped, placeholders } = readTaskRecords(storage, key, raw, log);
    if (placeholders > 0) {
      log.warn(`[LocalStorage] ⚠️ Skipped ${placeholders} task(s) with "${ENCRYPTED_PLACEHOLDER}" text`);
    }
    if (skipped > 0) {
      log.warn(`[LocalStorage] Skipped ${skipped} stored element(s) that are not tasks`);
      keepUnreadable(storage, key, raw, log);
    }
    return applyDirtyMetadata(storage, tasks, log);
  } catch (error) {
    log.error("[LocalStorage] Failed to load tasks:", error);
    return [];
  }
}

/** Writes the list set; returns the stored text, or null when the write failed. */
export function saveTaskListsToStorage(
  lists: readonly TaskList[],
  context: { storage: KeyValueStorage; syncCode: string | null; log: Logger },
): string | null {
  const raw = JSON.stringify(lists);
  try {
    context.storage.setItem(taskListsKey(context.syncCode), raw);
    return raw;
  } catch (error) {
    context.log.error("[LocalStorage] Failed to save task lists:", error);
    return null;
  }
}

/** The list set another tab stored, or null when it cannot be read. */
export function readStoredLists(raw: string): TaskList[] | null {
  const parsed = parseArray(raw);
  if (!parsed) return null;
  const lists: TaskList[] = [];
  parsed.forEach((item, index) => {
    const list = normalizeStoredList(item, index);
    if (list) lists.push(list);
  });
  return lists;
}

export function loadTaskListsFromStorage(context: LoadContext): TaskList[] {
  const { storage, syncCode, log } = context;
  try {
    let key = taskListsKey(syncCode);
    let raw = storage.getItem(key);
    if (raw === null && syncCode) {
      key = taskListsKey(null);
      raw = storage.getItem(key);
    }
    if (raw === null) return [];
    const items = readArray(storage, key, log, "task lists", raw) ?? [];
    const lists: TaskList[] = [];
    items.forEach((item, index) => {
      const list = normalizeStoredList(item, index);
      if (list) lists.push(list);
    });
    if (lists.length < items.length) keepUnreadable(storage, key, raw, log);
    return lists;
  } catch (error) {
    log.error("[LocalStorage] Failed to load task lists:", error);
    return [];
  }
}

function readTimeMap(storage: KeyValueStorage, key: string): Record<string, number> {
  const raw = storage.getItem(key);
  if (raw === null) return {};
  const parsed: unknown = JSON.parse(raw);
  const out: Record<string, number> = {};
  if (isRecord(parsed)) {
    for (const [id, value] of Object.entries(parsed)) {
      const time = toMillis(value);
      if (time !== undefined) out[id] = time;
    }
  }
  return out;
}

/** Prunes entries older than 5 minutes and returns the ids still recent. */
export function loadDeletedTasksCache(storage: KeyValueStorage, now: number, log: Logger): string[] {
  try {
    const entries = readTimeMap(storage, DELETED_CACHE_KEY);
    const kept: Record<string, number> = {};
    for (const [id, time] of Object.entries(entries)) {
      if (time > now - DELETED_CACHE_TTL_MS) kept[id] = time;
    }
    const text = JSON.stringify(kept);
    // Written only when pruning changed it: a start-up writes nothing it need not.
    if (storage.getItem(DELETED_CACHE_KEY) !== text) storage.setItem(DELETED_CACHE_KEY, text);
    log.log("[DeleteCache] Loaded recently deleted tasks:", Object.keys(kept).length);
    return Object.keys(kept);
  } catch (error) {
    log.error("[DeleteCache] Failed to load deleted tasks cache:", error);
    return [];
  }
}

export function recordDeletedTask(storage: KeyValueStorage, id: string, time: number, log: Logger): void {
  try {
    const entries = readTimeMap(storage, DELETED_CACHE_KEY);
    entries[id] = time;
    storage.setItem(DELETED_CACHE_KEY, JSON.stringify(entries));
  } catch (error) {
    log.error("[DeleteCache] Failed to record deleted task:", error);
  }
}

/**
 * Row writes still owed (deletions), by id: when each was made and under which
 * code. Entries of another code are never handed out (their rows are not this
 * code's) and are dropped at the next write; untagged entries of older pages
 * count as the current code's.
 */
function readOwed(storage: KeyValueStorage, key: string): Record<string, { at: number; code?: string | null }> {
  const raw = storage.getItem(key);
  if (raw === null) return {};
  const parsed: unknown = JSON.parse(raw);
  const out: Record<string, { at: number; code?: string | null }> = {};
  if (!isRecord(parsed)) return out;
  for (const [id, value] of Object.entries(parsed)) {
    if (isRecord(value)) {
      const at = toMillis(value.at);
      if (at !== undefined) out[id] = { at, code: typeof value.code === "string" ? value.code : null };
    } else {
      const at = toMillis(value);
      if (at !== undefined) out[id] = { at };
    }
  }
  return out;
}

const ofCode = (entry: { code?: string | null }, code: string | null) => entry.code === undefined || entry.code === code;

export function readOwedWrites(storage: KeyValueStorage, key: string, code: string | null, log: Logger): Record<string, number> {
  try {
    const out: Record<string, number> = {};
    for (const [id, entry] of Object.entries(readOwed(storage, key))) if (ofCode(entry, code)) out[id] = entry.at;
    return out;
  } catch (error) {
    log.error("[DeleteCache] Failed to read pending deletions:", error);
    return {};
  }
}

/** Records (time given) or settles (time null) one owed write of a code. */
export function writeOwedWrite(storage: KeyValueStorage, key: string, id: string, at: number | null, code: string | null, log: Logger): void {
  try {
    let entries: Record<string, { at: number; code?: string | null }> = {};
    try {
      entries = readOwed(storage, key);
    } catch {
      entries = {};
    }
    const kept: Record<string, { at: number; code: string | null }> = {};
    for (const [other, entry] of Object.entries(entries)) {
      if (other !== id && ofCode(entry, code)) kept[other] = { at: entry.at, code };
    }
    if (at !== null) kept[id] = { at, code };
    if (Object.keys(kept).length === 0) storage.removeItem(key);
    else storage.setItem(key, JSON.stringify(kept));
  } catch (error) {
    log.error("[DeleteCache] Failed to save pending deletions:", error);
  }
}

export function readPendingDeletions(storage: KeyValueStorage, log: Logger, code: string | null): Record<string, number> {
  return readOwedWrites(storage, PENDING_DELETIONS_KEY, code, log);
}

/** list id → number of tasks; tasks of unknown lists count nowhere. */
export function computeListCounts(tasks: readonly Task[], lists: readonly TaskList[]): Record<string, number> {
  // A Map, so ids such as "constructor" or "__proto__" are plain keys.
  const counts = new Map<string, number>();
  for (const list of lists) counts.set(list.id, 0);
  for (const task of tasks) {
    const id = task.list_id;
    const count = typeof id === "string" ? counts.get(id) : undefined;
    if (count !== undefined) counts.set(id as string, count + 1);
  }
  return Object.fromEntries(counts);
}
