// What the sync code needs from the page, in one object, so every piece can
// run against fakes in tests. `browserSyncEnv` is the page's real one.
import type { TaskStore } from "@/app/tasks/taskStore";
import { readSyncCode, type KeyValueStorage } from "@/app/tasks/storage";
import type { Logger } from "@/app/tasks/types";
import type { SyncDatabase } from "./database";

export const QUIET_PERIOD_MS = 10_000;

export interface SyncEnv {
  /** The client for requests on one code's rows (the code travels in its header); null: no code. */
  dbFor(syncCode: string | null): SyncDatabase;
  store: TaskStore;
  storage: KeyValueStorage;
  log: Logger;
  now(): number;
  getDeviceId(): string;
  getDeviceSecret(): string;
  fetchPublicIp(): Promise<string>;
  userAgent(): string;
  isBrowserOnline(): boolean;
  /** Makes a code the page's current one (stored, sent with requests, schedule and realtime restarted). */
  adoptSyncCode(code: string): void;
}

export function storedSyncCode(env: Pick<SyncEnv, "storage">): string | null {
  return readSyncCode(env.storage)?.trim() || null;
}

/** Milliseconds since the user's last task or list change, when inside the quiet period; else null. */
export function quietFor(env: Pick<SyncEnv, "store" | "now">): number | null {
  const elapsed = env.now() - env.store.lastUserActionAt;
  return elapsed < QUIET_PERIOD_MS ? elapsed : null;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export { timeOf } from "@/app/tasks/rows";

export function numberOf(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "" && Number.isFinite(Number(value))) return Number(value);
  return undefined;
}
