// Sync-related user events in Q7_user_events ("show_code", "copy_code",
// "offline_mode"). The caller never sees a failure.
import { databaseClientFor } from "./databaseClient";
import type { SyncDatabase } from "./database";
import { DEVICE_ID_KEY } from "./deviceId";
import { redact } from "./redact";

export type UserEventType = "show_code" | "copy_code" | "offline_mode";

const EVENTS = "Q7_user_events";

function dbFor(code: string): SyncDatabase {
  return databaseClientFor(code) as unknown as SyncDatabase;
}

function storedDeviceId(): string | null {
  try {
    return typeof window !== "undefined" ? window.localStorage.getItem(DEVICE_ID_KEY) : null;
  } catch {
    return null;
  }
}

export async function trackUserEvent(
  syncCode: string | null | undefined,
  eventType: UserEventType,
  deviceId?: string | null,
  metadata?: unknown,
  db: SyncDatabase | null = null,
  log: Pick<Console, "log" | "error"> = console,
): Promise<void> {
  const code = syncCode?.trim();
  if (!code) {
    log.log("[EventTracking] Skipping track - no sync code");
    return;
  }
  try {
    const result = await (db ?? dbFor(code))
      .from(EVENTS)
      .insert({ sync_code: code, device_id: deviceId ?? storedDeviceId(), event_type: eventType, metadata: metadata ?? null })
      .select("id");
    if (result.error || !Array.isArray(result.data) || result.data.length === 0) {
      log.error("[EventTracking] Error tracking event:", redact(result.error ?? "no row written"));
      return;
    }
    log.log("[EventTracking] Event tracked: " + eventType);
  } catch (error) {
    log.error("[EventTracking] Error tracking event:", redact(error));
  }
}

/** Records "offline_mode" once per code. */
export async function trackOfflineModeOnce(
  syncCode: string | null | undefined,
  deviceId?: string | null,
  db: SyncDatabase | null = null,
  log: Pick<Console, "log" | "error"> = console,
): Promise<void> {
  const code = syncCode?.trim();
  if (!code) {
    log.log("[EventTracking] Skipping offline mode track - no sync code");
    return;
  }
  try {
    const client = db ?? dbFor(code);
    const existing = await client.from(EVENTS).select("id").eq("sync_code", code).eq("event_type", "offline_mode").limit(1);
    if (existing.error) {
      log.error("[EventTracking] Error checking offline mode event:", redact(existing.error));
      return;
    }
    if (Array.isArray(existing.data) && existing.data.length > 0) {
      log.log("[EventTracking] Offline mode already tracked");
      return;
    }
    await trackUserEvent(code, "offline_mode", deviceId, undefined, client, log);
  } catch (error) {
    log.error("[EventTracking] Error tracking event:", redact(error));
  }
}

