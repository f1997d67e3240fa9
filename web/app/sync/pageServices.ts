// The task page's sync services in the browser: the task store wired to the
// database client, the encryption and the sync context. The sync engine and
// the rest of the sync runtime load after the first frame (`loadSyncRuntime`);
// what the store asks of them before (a new task's list context) waits for it.
import { createTaskRowWriter } from "@/app/tasks/rows";
import { TaskStore, type TaskStoreDeps } from "@/app/tasks/taskStore";
import { afterPaint } from "@/lib/frames";
import { loadOnce } from "@/lib/loadOnce";
import type { KeyValueStorage } from "@/app/tasks/storage";
import { databaseClient, databaseClientFor } from "./databaseClient";
import type { SyncDatabase } from "./database";
import { getDeviceId, getDeviceSecret } from "./deviceId";
import type { SyncEnv } from "./env";
import { fetchPublicIp } from "./ipEcho";
import { redactingLogger } from "./redact";
import { adoptSyncCode, getCurrentSyncCode, loadStoredSyncCode } from "./syncCode";
import type { TaskSyncEngine } from "./engine";
import { onlineMode } from "./online";
import { syncState } from "./syncState";
import { focusTaskInput, taskInputText } from "@/app/tasks/TaskInput";

export interface PageServices {
  store: TaskStore;
  env: SyncEnv;
  /** The page's one sync engine; its code is loaded at the first call. */
  engine: () => Promise<TaskSyncEngine>;
}

let services: PageServices | null = null;

/** The sync runtime's code, loaded once; a failed load is tried again at the next call. */
export const loadSyncRuntime = loadOnce(() => import("./syncRuntime"));

function pageStorage(): KeyValueStorage {
  try {
    if (typeof window !== "undefined" && window.localStorage) return window.localStorage;
  } catch {
    // storage refused: the page runs on memory for this load
  }
  const memory = new Map<string, string>();
  return {
    getItem: (key) => memory.get(key) ?? null,
    setItem: (key, value) => void memory.set(key, String(value)),
    removeItem: (key) => void memory.delete(key),
  };
}

/** One set per page load, made on first use. */
export function getPageServices(extra: Pick<TaskStoreDeps, "track"> = {}): PageServices {
  if (services) return services;
  const storage = pageStorage();
  loadStoredSyncCode(storage);
  const log = redactingLogger(console);
  const envRef: { current: SyncEnv | null } = { current: null };
  const writer = createTaskRowWriter(databaseClient);
  const store = new TaskStore({
    storage,
    // Row writes need a code: without one there is nothing of this device's to write.
    get rows() {
      return getCurrentSyncCode() ? writer : null;
    },
    getSyncCode: () => getCurrentSyncCode(),
    getDeviceId: () => getDeviceId(storage),
    ensureSyncContext: (page) => loadSyncRuntime().then((sync) => sync.ensureSyncContext(envRef.current as SyncEnv, page)),
    // Loaded at the first text to encrypt (a write under a sync code).
    encryptText: (text, code) => import("./encryption").then((encryption) => encryption.encryptText(text, code)),
    log,
    track: extra.track,
    // A save of thousands of tasks must not hold up the frame that shows the change.
    scheduleSave: afterPaint,
  });
  const env: SyncEnv = {
    dbFor: (code) => (code ? databaseClientFor(code) : databaseClient) as unknown as SyncDatabase,
    store,
    storage,
    log,
    now: () => Date.now(),
    getDeviceId: () => getDeviceId(storage),
    getDeviceSecret: () => getDeviceSecret(storage),
    fetchPublicIp: () => fetchPublicIp(),
    userAgent: () => (typeof navigator !== "undefined" ? navigator.userAgent : ""),
    isBrowserOnline: () => (typeof navigator !== "undefined" ? navigator.onLine !== false : true),
    adoptSyncCode: (code) => adoptSyncCode(code, storage),
  };
  envRef.current = env;
  const engine = loadOnce(() =>
    loadSyncRuntime().then((sync) =>
      sync.createSyncEngine({ env, online: onlineMode(), state: syncState(), focusInput: focusTaskInput, inputText: taskInputText }),
    ),
  );
  services = { store, env, engine };
  return services;
}

/** One sync of the page's tasks (the sync button and "Sync Now" pass true). */
export function syncTasks(manual = false): Promise<void> {
  return getPageServices()
    .engine()
    .then((engine) => engine.syncTasks(manual));
}
