// What the task page does once when it loads: find the sync code (stored,
// or recovered with this device's secret), prepare the sync context, load
// tasks and lists from local storage and then, online, from the database.
import { loadTaskListsFromStorage, loadTasksFromStorage, tasksKey } from "@/app/tasks/storage";
import { sortListsByPosition } from "@/app/tasks/order";
import type { Task } from "@/app/tasks/types";
import { readAllRows } from "./database";
import { MANUALLY_DISCONNECTED_KEY, storedOffline } from "./online";
import { storedSyncCode, type SyncEnv } from "./env";
import { redact } from "./redact";
import { ensureLocalDefaultLists, ensureSyncContext } from "./taskListSync";
import { TASKS, checkTaskRows, decryptTaskRows, inStoredOrder, taskFromRow, textForDirty } from "./taskRows";

export const SETTINGS_PUSH_DELAY_MS = 1000;

export interface InitializeAppOptions {
  /** Opens the sync code dialog (no code could be found). */
  onNoSyncCode?: () => void;
  /** Pushes the display settings for the code (settings module); failures are logged. */
  pushSettings?: (syncCode: string) => Promise<unknown>;
  /** Timers, so tests can drive them. */
  setTimer?: (callback: () => void, ms: number) => unknown;
}

function read(env: SyncEnv, key: string): string | null {
  try {
    return env.storage.getItem(key);
  } catch {
    return null;
  }
}

async function recoverSyncCode(env: SyncEnv): Promise<string | null> {
  try {
    const reply = await env.dbFor(null).rpc("find_sync_code_for_device", {
      p_device_id: env.getDeviceId(),
      p_device_secret: env.getDeviceSecret(),
    });
    if (reply.error) {
      env.log.error("Sync code recovery by device failed, will generate a new one", redact(reply.error));
      return null;
    }
    return typeof reply.data === "string" && reply.data.trim() ? reply.data.trim() : null;
  } catch (error) {
    env.log.error("Sync code recovery by device failed, will generate a new one", redact(error));
    return null;
  }
}

export interface StartUp {
  syncCode: string | null;
  /** The page started offline with a code: the settings push waits until it is online. */
  settingsPending: boolean;
}

export async function initializeApp(env: SyncEnv, options: InitializeAppOptions = {}): Promise<StartUp> {
  const { store, log } = env;
  // 1-3: the code.
  let syncCode = storedSyncCode(env);
  const disconnected = read(env, MANUALLY_DISCONNECTED_KEY) === "true";
  if (!syncCode && !disconnected) {
    const recovered = await recoverSyncCode(env);
    if (recovered) {
      syncCode = recovered;
      log.log("✅ Recovered sync code from device history");
    }
  } else if (!syncCode) {
    log.log("⚠️ Skipping sync code recovery - user manually disconnected (requires fresh start)");
  }
  if (syncCode) env.adoptSyncCode(syncCode);
  else options.onNoSyncCode?.();
  // 4
  try {
    env.storage.removeItem(MANUALLY_DISCONNECTED_KEY);
  } catch {
    // nothing more to do
  }
  // 6 is read first: an offline page pushes nothing, and its lists are the stored ones.
  const online = !storedOffline(env.storage);
  // 5
  if (syncCode) {
    await ensureSyncContext(env, { selectedListId: store.getState().selectedListId });
    const code = syncCode;
    const push = options.pushSettings;
    if (push && online) {
      (options.setTimer ?? setTimeout)(() => {
        push(code).catch((error) => log.error("[APP] Failed to sync settings on startup:", redact(error)));
      }, SETTINGS_PUSH_DELAY_MS);
    }
  }
  const done = (): StartUp => ({ syncCode, settingsPending: Boolean(syncCode && options.pushSettings && !online) });
  // 7-8: local storage first.
  // Changes made while the context was awaited are written before storage is read.
  store.flushSaves();
  const local = loadTasksFromStorage({ storage: env.storage, syncCode, log });
  if (local.length > 0 && syncCode && read(env, tasksKey(syncCode)) === null && read(env, tasksKey(null)) !== null) {
    store.saveTasks(local);
  }
  store.setTasks(local);
  const lists = loadTaskListsFromStorage({ storage: env.storage, syncCode, log });
  if (lists.length > 0) store.setTaskLists(sortListsByPosition(lists));
  // Without a code the page still has lists to work with (the code's replace them later).
  else if (!syncCode) ensureLocalDefaultLists(env);
  // 9
  if (!online) {
    log.log("🚫 App is offline - using localStorage tasks and lists only");
    return done();
  }
  if (!syncCode) return done();
  // 10: the code's rows (deleted ones too: a task deleted elsewhere must not come back).
  try {
    const code = syncCode;
    const db = env.dbFor(code);
    const fetched = await readAllRows(() => inStoredOrder(db.from(TASKS).select("*").eq("sync_code", code)));
    if (fetched.error) {
      log.error("Error loading tasks from database:", redact(fetched.error));
      return done();
    }
    const all = checkTaskRows(fetched.data, log);
    const deletedIds = new Set(all.filter((row) => row.deleted).map((row) => row.client_id));
    const rows = await decryptTaskRows(
      all.filter((row) => !row.deleted),
      code,
    );
    if (rows.length === 0) return done();
    const now = env.now();
    const current = store.tasks;
    const localById = new Map(current.map((task) => [task.id, task]));
    // A task read from its row has been seen in the database, whatever the stored
    // marks say: without the mark its completion would write nothing and the row
    // would bring it back.
    const fromRows = store
      .applyDirtyMetadata(rows.map((row) => taskFromRow(row, { now, pinOrderWhenNull: 0 })))
      .map((task) => (task.lastSyncedAt === undefined ? { ...task, lastSyncedAt: now } : task));
    const rowById = new Map(rows.map((row) => [row.client_id, row]));
    const merged: Task[] = fromRows.map((task) => {
      const mine = localById.get(task.id);
      const row = rowById.get(task.id);
      // An unsent change here is kept; only a newer text from elsewhere is taken.
      if (mine?.isDirty && row) return { ...mine, ...textForDirty(mine, row) };
      return task;
    });
    const seen = new Set(rows.map((row) => row.client_id));
    for (const task of current) {
      if (task.isDirty && !seen.has(task.id) && !deletedIds.has(task.id)) merged.push(task);
    }
    store.setTasks(merged);
    store.saveTasks();
    store.saveDirty();
  } catch (error) {
    log.error("Error loading tasks from database:", redact(error));
  }
  return done();
}
