// The page's current sync code: stored under `syncCode`, sent with every
// request of the database client, redacted from log lines, and announced to
// the parts that follow it (background schedule, realtime).
import { readSyncCode, type KeyValueStorage } from "@/app/tasks/storage";
import { databaseClientFor, setDatabaseSyncCode } from "./databaseClient";
import type { SyncDatabase } from "./database";
import { getDeviceId, getDeviceSecret } from "./deviceId";
import { storedOffline } from "./online";
import { redact, rememberSecretCode } from "./redact";

type Listener = (code: string | null) => void;
const listeners = new Set<Listener>();
let current: string | null = null;

function browserStorage(): KeyValueStorage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function getCurrentSyncCode(): string | null {
  return current;
}

/** Calls `listener` whenever the current code changes; returns the removal. */
export function onSyncCodeChange(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function setCurrent(code: string | null): void {
  const changed = code !== current;
  current = code;
  setDatabaseSyncCode(code);
  rememberSecretCode(code);
  if (changed) for (const listener of [...listeners]) listener(code);
}

/** Takes the stored code as the current one at page start (no request is made). */
export function loadStoredSyncCode(storage: KeyValueStorage | null = browserStorage()): string | null {
  const code = storage ? readSyncCode(storage)?.trim() || null : null;
  setCurrent(code);
  return code;
}

/**
 * Records on the server that this device (by its secret) uses the code, so the
 * code can be recovered on this device later. Failures are logged only.
 */
export async function rememberDeviceForSyncCode(
  code: string,
  db: SyncDatabase = databaseClientFor(code) as unknown as SyncDatabase,
  storage: KeyValueStorage | null = browserStorage(),
  log: Pick<Console, "warn"> = console,
): Promise<boolean> {
  try {
    const result = await db.rpc("remember_device_for_sync_code", {
      p_sync_code: code,
      p_device_id: getDeviceId(storage),
      p_device_secret: getDeviceSecret(storage),
    });
    if (result.error) log.warn("[SyncCode] Could not record this device for the code:", redact(result.error));
    return !result.error && result.data === true;
  } catch (error) {
    log.warn("[SyncCode] Could not record this device for the code:", redact(error));
    return false;
  }
}

let recordedFor: string | null = null;

/**
 * Records this device for the page's current code once per page load; an
 * offline page waits (called again when the mode turns online).
 */
export async function rememberDeviceOnce(storage: KeyValueStorage | null = browserStorage()): Promise<void> {
  const code = current;
  if (!code || recordedFor === code || storedOffline(storage)) return;
  recordedFor = code;
  if (!(await rememberDeviceForSyncCode(code, undefined, storage)) && recordedFor === code) recordedFor = null;
}

/** Makes `code` the page's current code: stored, sent with requests, this device recorded for it. */
export function adoptSyncCode(code: string, storage: KeyValueStorage | null = browserStorage()): void {
  const trimmed = code.trim();
  if (!trimmed) return;
  rememberSecretCode(trimmed);
  try {
    storage?.setItem("syncCode", trimmed);
  } catch (error) {
    console.error("[SyncCode] Failed to store the sync code:", redact(error));
  }
  setCurrent(trimmed);
  void rememberDeviceOnce(storage);
}

/** Drops the current code (Disconnect); the stored key is removed. */
export function clearSyncCode(storage: KeyValueStorage | null = browserStorage()): void {
  try {
    storage?.removeItem("syncCode");
  } catch {
    // the code is dropped from the page regardless
  }
  setCurrent(null);
}
