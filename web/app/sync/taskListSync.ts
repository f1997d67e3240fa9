// Task lists between the page and the code's rows of Q7_task_lists: the
// sync context (a code and its lists), the list half of every sync, and
// the decryption of list names.
import { defaultList, sortListsByPosition } from "@/app/tasks/order";
import { storedListTime } from "@/app/tasks/rows";
import { loadTaskListsFromStorage } from "@/app/tasks/storage";
import { ENCRYPTED_PLACEHOLDER, type Logger, type TaskList } from "@/app/tasks/types";
import type { SyncContext } from "@/app/tasks/taskStore";
import { decryptText, encryptText, isEncryptedValue } from "./encryption";
import { readAllRows, type DbResult } from "./database";
import { isRecord, numberOf, quietFor, storedSyncCode, timeOf, type SyncEnv } from "./env";
import { storedOffline } from "./online";
import { redact } from "./redact";

const LISTS = "Q7_task_lists";

/** A list row as the page keeps it; null for a row without an id. Missing positions stay missing. */
export function listFromRow(row: unknown): (TaskList & { position: number | undefined }) | null {
  if (!isRecord(row)) return null;
  const id = typeof row.id === "string" ? row.id : typeof row.id === "number" ? String(row.id) : "";
  if (!id) return null;
  const list = {
    id,
    sync_code: typeof row.sync_code === "string" ? row.sync_code : "",
    name: typeof row.name === "string" ? row.name : "",
    name_encrypted: typeof row.name_encrypted === "string" ? row.name_encrypted : null,
    color: typeof row.color === "string" ? row.color : "#114B5F",
    position: numberOf(row.position) as number,
    is_default: row.is_default === true,
    deleted: row.deleted === true,
    created_at: typeof row.created_at === "string" ? row.created_at : "",
    updated_at: typeof row.updated_at === "string" ? row.updated_at : "",
    isDirty: false,
  };
  return list;
}

function listsFromRows(rows: unknown, log: Logger): TaskList[] {
  const out: TaskList[] = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    const list = listFromRow(row);
    if (list) out.push(list);
    else log.warn("[TaskListSync] Skipped a list row without an id");
  }
  return out;
}

/**
 * Decrypts the names of fetched lists. A name that cannot be decrypted keeps
 * the row's plain column ("[ENCRYPTED]") and its ciphertext, so it is never
 * shown or uploaded as text.
 */
export async function decryptTaskLists(lists: TaskList[], syncCode: string, log: Logger = console): Promise<TaskList[]> {
  if (lists.length === 0 || !syncCode) return lists;
  return Promise.all(
    lists.map(async (list) => {
      const encrypted = list.name_encrypted;
      if (!isEncryptedValue(encrypted)) return list;
      try {
        const name = await decryptText(encrypted as string, syncCode);
        if (!name || name === encrypted) {
          log.error("[decryptTaskLists] Decryption failed for list:", list.id);
          return list.name ? list : { ...list, name: ENCRYPTED_PLACEHOLDER };
        }
        return { ...list, name };
      } catch (error) {
        log.error("[decryptTaskLists] Decryption failed for list:", list.id, redact(error));
        return list;
      }
    }),
  );
}

/** The rows replace the page's lists, except lists with unsent changes here, which stay. */
function withUnsentLocal(rows: TaskList[], local: readonly TaskList[], pendingDeletion: ReadonlySet<string>): TaskList[] {
  const dirty = new Map(local.filter((list) => list.isDirty && !list.deleted).map((list) => [list.id, list]));
  const merged = rows.filter((row) => !pendingDeletion.has(row.id)).map((row) => dirty.get(row.id) ?? row);
  const seen = new Set(merged.map((list) => list.id));
  for (const list of dirty.values()) if (!seen.has(list.id) && !pendingDeletion.has(list.id)) merged.push(list);
  return sortListsByPosition(merged);
}

async function createSyncCode(env: SyncEnv): Promise<string | null> {
  const { log } = env;
  let ip: string | null = null;
  try {
    ip = await env.fetchPublicIp();
  } catch (error) {
    log.error("[CREATE_SYNC] Failed to fetch IP address:", redact(error));
  }
  let reply: DbResult<unknown>;
  try {
    reply = await env.dbFor(null).rpc("create_sync_code", {
      p_device_id: env.getDeviceId(),
      p_ip_address: ip,
      p_user_agent: `Q7-Tasks/windows/${env.userAgent()}`,
    });
  } catch (error) {
    log.error("[CREATE_SYNC] Failed to create sync code:", redact(error));
    return null;
  }
  const data = reply.data;
  if (reply.error) {
    log.error("[CREATE_SYNC] Failed to create sync code:", redact(reply.error));
    if (isRecord(data) && data.success === false && data.error === "rate_limit_exceeded") {
      log.error("[CREATE_SYNC]", data.message_en);
    }
    return null;
  }
  if (typeof data === "string" && data.trim()) return data.trim();
  if (isRecord(data)) {
    if (data.success === true && typeof data.sync_code === "string" && data.sync_code.trim()) return data.sync_code.trim();
    log.error("[CREATE_SYNC] No sync code created:", data.error ?? data.message_en);
    return null;
  }
  log.error("[CREATE_SYNC] No sync code created: unexpected reply");
  return null;
}

const inFlight = new WeakMap<SyncEnv, Promise<SyncContext>>();

/**
 * Makes sure the page has a sync code (creating one when there is none) and
 * that the code has lists; names the list a new task goes into. Calls made
 * while one runs (adds in quick succession, start-up) share its outcome, so
 * one page never makes two codes.
 */
export function ensureSyncContext(env: SyncEnv, page: { selectedListId: string | null }): Promise<SyncContext> {
  const running = inFlight.get(env);
  if (running) return running.then((context) => ({ ...context, listId: page.selectedListId ?? context.listId ?? null }));
  const next = ensureSyncContextOnce(env, page).finally(() => {
    if (inFlight.get(env) === next) inFlight.delete(env);
  });
  inFlight.set(env, next);
  return next;
}

/** Lists made on this page while it had no code; the code's own lists take their place. */
export const LOCAL_DEFAULT = "localDefault";

/** Without a code the page keeps default lists of its own, marked as such. */
export function ensureLocalDefaultLists(env: SyncEnv): SyncContext {
  const { store } = env;
  if (store.taskLists.length > 0) return store.ensureLocalLists();
  const context = store.ensureLocalLists();
  const marked = store.taskLists.map((list) => ({ ...list, [LOCAL_DEFAULT]: true }));
  store.setTaskLists(marked);
  store.saveLists(marked);
  return context;
}

/**
 * The code's lists replace this page's own default lists: their tasks move
 * to the code's list at the same position (else its default list).
 */
function adoptCodeLists(env: SyncEnv, rows: readonly TaskList[]): void {
  const { store } = env;
  const rowIds = new Set(rows.map((row) => row.id));
  const own = store.taskLists.filter((list) => list[LOCAL_DEFAULT] === true && !rowIds.has(list.id));
  if (own.length === 0 || rows.length === 0) return;
  const fallback = defaultList(rows);
  const target = new Map(own.map((list) => [list.id, (rows.find((row) => row.position === list.position) ?? fallback)?.id]));
  const now = env.now();
  let moved = false;
  const tasks = store.tasks.map((task) => {
    const to = task.list_id ? target.get(task.list_id) : undefined;
    if (!to) return task;
    moved = true;
    return { ...task, list_id: to, updatedAt: now, isDirty: true };
  });
  const dropped = new Set(own.map((list) => list.id));
  store.setTaskLists(store.taskLists.filter((list) => !dropped.has(list.id)));
  if (moved) {
    store.setTasks(tasks);
    store.saveDirty();
    store.saveTasks();
  }
}

async function ensureSyncContextOnce(env: SyncEnv, page: { selectedListId: string | null }): Promise<SyncContext> {
  const { store, log } = env;
  let syncCode = storedSyncCode(env);
  env.getDeviceId();
  if (syncCode && storedOffline(env.storage)) {
    // Offline mode asks the database nothing while the page holds the code's
    // lists (the next sync that succeeds brings the code's changes).
    const held = store.taskLists.length > 0 ? store.taskLists : loadTaskListsFromStorage({ storage: env.storage, syncCode, log });
    const chosen = defaultList(held);
    if (chosen) return { syncCode, listId: page.selectedListId ?? chosen.id };
  }
  if (!syncCode) {
    syncCode = await createSyncCode(env);
    if (!syncCode) {
      // No code could be made: the task still goes into a list kept here.
      const local = ensureLocalDefaultLists(env);
      return { syncCode: null, listId: page.selectedListId ?? local.listId ?? null };
    }
    env.adoptSyncCode(syncCode);
  }
  let listId: string | undefined;
  try {
    const db = env.dbFor(syncCode);
    const fetched = await db
      .from(LISTS)
      .select("*")
      .eq("sync_code", syncCode)
      .or("deleted.eq.false,deleted.is.null")
      .order("position", { ascending: true })
      .order("id", { ascending: true });
    const pending = new Set(store.pendingListDeletionIds());
    if (fetched.error) {
      log.error("[ensureSyncContext] Error fetching task lists:", redact(fetched.error));
      const local = loadTaskListsFromStorage({ storage: env.storage, syncCode, log });
      if (local.length > 0) {
        if (quietFor(env) === null) store.setTaskLists(sortListsByPosition(local));
        listId = defaultList(local)?.id;
        return { syncCode, listId: page.selectedListId ?? listId ?? null };
      }
    } else {
      const rows = listsFromRows(fetched.data, log);
      if (rows.length > 0) {
        const chosen = defaultList(rows.filter((row) => !pending.has(row.id)));
        listId = chosen?.id;
        if (quietFor(env) === null || store.taskLists.some((list) => list[LOCAL_DEFAULT] === true)) {
          adoptCodeLists(env, rows);
          const lists = withUnsentLocal(await decryptTaskLists(rows, syncCode, log), store.taskLists, pending);
          store.setTaskLists(lists);
          store.saveLists(lists);
        }
        return { syncCode, listId: page.selectedListId ?? listId ?? null };
      }
    }
    // No lists for the code. Lists this page already has go up (their tasks
    // point at them); otherwise the server makes the three defaults, once per code.
    // This page's own defaults count as none: two devices sending up their own
    // sets at once would leave the code with both.
    const mine = store.taskLists.filter((list) => !list.deleted && !pending.has(list.id));
    if (mine.some((list) => list[LOCAL_DEFAULT] !== true)) {
      const uploaded = await uploadLists(env, syncCode, mine);
      const next = store.taskLists.map((list) => (uploaded.has(list.id) ? uploadedList(list, syncCode, uploaded.get(list.id)) : list));
      store.setTaskLists(next);
      store.saveLists(next);
      return { syncCode, listId: page.selectedListId ?? defaultList(mine)?.id ?? null };
    }
    const made = await db.rpc("ensure_default_task_lists", { p_sync_code: syncCode });
    if (made.error) {
      log.error("[ensureSyncContext] Error creating default lists:", redact(made.error));
    } else {
      const rows = listsFromRows(made.data, log);
      if (rows.length > 0) {
        adoptCodeLists(env, rows);
        const lists = withUnsentLocal(await decryptTaskLists(rows, syncCode, log), store.taskLists, pending);
        store.setTaskLists(lists);
        store.saveLists(lists);
        listId = defaultList(rows)?.id;
      }
    }
  } catch (error) {
    log.error("[ensureSyncContext] Error:", redact(error));
  }
  return { syncCode, listId: page.selectedListId ?? listId ?? defaultList(store.taskLists)?.id ?? null };
}

export interface ListMergeInput {
  local: readonly TaskList[];
  /** Every fetched row of the code, deleted ones included, names decrypted. */
  rows: readonly TaskList[];
  pendingDeletion: ReadonlySet<string>;
}

/** The list merge: returns the page's next lists in order. */
export function mergeTaskLists({ local, rows, pendingDeletion }: ListMergeInput): TaskList[] {
  const live = rows.filter((row) => !row.deleted && !pendingDeletion.has(row.id));
  const deletedIds = new Set(rows.filter((row) => row.deleted).map((row) => row.id));
  const base = Math.max(0, ...live.map((row) => numberOf(row.position) ?? 0));
  const positionOf = (list: TaskList) => numberOf(list.position) ?? base + 1000;
  const localById = new Map(local.map((list) => [list.id, list]));
  const fromRow = (row: TaskList): TaskList => {
    const position = positionOf(row);
    return { ...row, position, isDirty: false, is_default: position === 0 };
  };
  const merged: TaskList[] = live.map((row) => {
    const mine = localById.get(row.id);
    if (!mine) return fromRow(row);
    if (mine.isDirty) return mine;
    const rowNewer = (timeOf(row.updated_at) ?? 0) > (timeOf(mine.updated_at) ?? 0);
    // A rename or recolour that came with a move is taken when the row is newer.
    if (rowNewer) return fromRow(row);
    if (numberOf(mine.position) !== numberOf(row.position)) {
      const position = positionOf(row);
      return { ...mine, position, isDirty: false, updated_at: row.updated_at, is_default: position === 0 };
    }
    return mine;
  });
  const fetched = new Set(live.map((row) => row.id));
  for (const list of local) {
    // A list whose row was deleted elsewhere is not brought back, dirty or not.
    if (fetched.has(list.id) || list.deleted || deletedIds.has(list.id) || pendingDeletion.has(list.id)) continue;
    merged.push(list);
  }
  const keyed = merged.map((list, index) => ({ list, index, position: positionOf(list) }));
  keyed.sort(
    (a, b) =>
      a.position - b.position || (a.list.created_at < b.list.created_at ? -1 : a.list.created_at > b.list.created_at ? 1 : 0) || a.index - b.index,
  );
  return keyed.map(({ list, position }) => ({ ...list, position, is_default: position === 0 }));
}

/** The row one list is uploaded as; null when its name cannot be encrypted (it stays dirty). */
export async function listUploadRow(list: TaskList, syncCode: string, now: number, log: Logger): Promise<Record<string, unknown> | null> {
  let name = list.name;
  let nameEncrypted: string | null = null;
  if (name === ENCRYPTED_PLACEHOLDER && isEncryptedValue(list.name_encrypted)) {
    // Its name could not be decrypted here: the ciphertext goes back as it came.
    nameEncrypted = list.name_encrypted as string;
  } else if (name) {
    nameEncrypted = await encryptText(name, syncCode);
    if (nameEncrypted === null) {
      log.error("[TaskListSync] Encryption failed for list, keeping it local:", list.id);
      return null;
    }
    name = ENCRYPTED_PLACEHOLDER;
  }
  return {
    id: list.id,
    sync_code: syncCode,
    name,
    name_encrypted: nameEncrypted,
    color: list.color,
    position: list.position,
    is_default: list.is_default ?? false,
    deleted: list.deleted ?? false,
    updated_at: new Date(now).toISOString(),
  };
}

/**
 * A list once its row is written: clean, the code's, no longer this page's
 * own default, with the change time the row stored (not this clock's, which
 * may run ahead and make later changes elsewhere look older).
 */
function uploadedList(list: TaskList, syncCode: string, storedAt: string | undefined): TaskList {
  const next: TaskList = { ...list, isDirty: false, sync_code: syncCode, updated_at: storedAt ?? list.updated_at };
  delete next[LOCAL_DEFAULT];
  return next;
}

/** Upserts lists one at a time; returns the ids written (each asked back from the database) with the time each row stored. */
async function uploadLists(env: SyncEnv, syncCode: string, lists: readonly TaskList[], signal?: AbortSignal): Promise<Map<string, string | undefined>> {
  const { log } = env;
  const db = env.dbFor(syncCode);
  const uploaded = new Map<string, string | undefined>();
  for (const list of lists) {
    if (signal?.aborted) break;
    try {
      const row = await listUploadRow(list, syncCode, env.now(), log);
      if (!row) continue;
      const query = db.from(LISTS).upsert(row, { onConflict: "id" }).select("id,updated_at");
      const result = await (signal ? query.abortSignal(signal) : query);
      if (result.error || !Array.isArray(result.data) || result.data.length === 0) {
        log.error(`[TaskListSync] Error uploading list ${list.id}:`, redact(result.error ?? "no row written"));
      } else {
        uploaded.set(list.id, storedListTime(result.data));
      }
    } catch (error) {
      log.error(`[TaskListSync] Error uploading list ${list.id}:`, redact(error));
    }
  }
  return uploaded;
}

/**
 * Tasks still in a list that is deleted (elsewhere, or here with its row not
 * yet written) would show in no group: they go to the default list, here and
 * in their rows. Only deleted lists count, so a task moved into a list this
 * page has not fetched yet stays where it is.
 */
async function rehomeStrandedTasks(env: SyncEnv, rows: readonly TaskList[], pendingDeletion: ReadonlySet<string>, lists: readonly TaskList[]): Promise<void> {
  const { store, log } = env;
  const gone = new Set([...rows.filter((row) => row.deleted).map((row) => row.id), ...pendingDeletion]);
  for (const list of lists) gone.delete(list.id);
  const fallback = defaultList(lists);
  if (gone.size === 0 || !fallback) return;
  const stranded = store.tasks.filter((task) => task.list_id && gone.has(task.list_id)).map((task) => task.id);
  if (stranded.length === 0) return;
  log.log(`[TaskListSync] Moving ${stranded.length} task(s) of deleted lists to the default list`);
  await store.reassignTasks(stranded, fallback.id);
}

/** The list half of every task sync. Never throws. */
export async function TaskListSync(env: SyncEnv, signal?: AbortSignal): Promise<void> {
  const { store, log } = env;
  const quiet = quietFor(env);
  if (quiet !== null) {
    log.log(`[TaskListSync] Skipping - recent user action (${quiet}ms ago)`);
    return;
  }
  const syncCode = storedSyncCode(env);
  if (!syncCode) {
    log.log("[TaskListSync] No sync code, skipping");
    return;
  }
  try {
    const db = env.dbFor(syncCode);
    const startLists = store.taskLists;
    const fetched = await readAllRows(() => {
      const query = db.from(LISTS).select("*").eq("sync_code", syncCode).order("position", { ascending: true }).order("id", { ascending: true });
      return signal ? query.abortSignal(signal) : query;
    });
    if (fetched.error) {
      log.error("[TaskListSync] Error fetching remote lists:", redact(fetched.error));
      return;
    }
    const rows = await decryptTaskLists(listsFromRows(fetched.data, log), syncCode, log);
    const pendingDeletion = new Set(store.pendingListDeletionIds());
    if (store.taskLists !== startLists) {
      log.log("[TaskListSync] Lists changed meanwhile, keeping them");
      return;
    }
    // A page that made its own lists before it had this code takes the code's
    // lists as they are, however long since the link: its own never go up.
    const live = rows.filter((row) => !row.deleted && !pendingDeletion.has(row.id));
    if (live.length > 0) adoptCodeLists(env, live);
    const local = store.taskLists;
    const merged = mergeTaskLists({ local, rows, pendingDeletion });

    // With no lists for the code yet, the server makes its defaults once (ensureSyncContext).
    const toSend = merged.filter((list) => list.isDirty && list[LOCAL_DEFAULT] !== true);
    const uploaded = await uploadLists(env, syncCode, toSend, signal);
    // Lists changed by the user while this ran are theirs; the next sync takes them up.
    if (store.taskLists !== local) {
      log.log("[TaskListSync] Lists changed meanwhile, keeping them");
      return;
    }
    const next = merged.map((list) => (uploaded.has(list.id) ? uploadedList(list, syncCode, uploaded.get(list.id)) : list));
    store.setTaskLists(next);
    store.saveLists(next);
    await rehomeStrandedTasks(env, rows, pendingDeletion, next);
    log.log("[TaskListSync] Completed successfully");
  } catch (error) {
    log.error("[TaskListSync] Error:", redact(error));
  }
}
