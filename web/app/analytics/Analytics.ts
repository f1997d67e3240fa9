// Product-usage events. Fire-and-forget: nothing waits for them, every call
// is a no-op until `initialize` has run, and no failure reaches the caller.
// The sync code never travels: any property that carries it is dropped.
import { isDesktopShell } from "@/app/shell/bridge";
import { appVersion } from "@/app/shell/version";
import type { AnalyticsClient, Properties } from "./client";
import { cloudService } from "@/lib/cloudSettings";
import { ANALYTICS_API_HOST } from "@/lib/siteConfig";

export interface UserPropertyFields {
  syncEnabled?: boolean;
  listCount?: number;
  taskCount?: number;
  pinnedTaskCount?: number;
  groupByList?: boolean;
  showEmptyLists?: boolean;
}

const PROFILE_NAMES: Record<keyof UserPropertyFields, string> = {
  syncEnabled: "sync_enabled",
  listCount: "list_count",
  taskCount: "task_count",
  pinnedTaskCount: "pinned_task_count",
  groupByList: "group_by_list",
  showEmptyLists: "show_empty_lists",
};

function currentSyncCode(): string | null {
  try {
    return window.localStorage.getItem("syncCode")?.trim() || null;
  } catch {
    return null;
  }
}

function carries(value: unknown, secret: string): boolean {
  if (typeof value === "string") return value.includes(secret);
  if (Array.isArray(value)) return value.some((item) => carries(item, secret));
  if (value && typeof value === "object") return Object.values(value).some((item) => carries(item, secret));
  return false;
}

/** Drops every property whose value carries the sync code (in any of its spellings). */
export function withoutSyncCode(properties: Properties, code: string | null = currentSyncCode()): Properties {
  if (!code) return properties;
  const spellings = [code, code.replace(/-/g, ""), code.replace(/-/g, "").match(/.{1,4}/g)?.join("-") ?? code];
  const out: Properties = {};
  for (const [key, value] of Object.entries(properties)) {
    if (!spellings.some((secret) => secret.length >= 4 && carries(value, secret))) out[key] = value;
  }
  return out;
}

function withoutEmpty(properties: Properties | undefined): Properties {
  const out: Properties = {};
  for (const [key, value] of Object.entries(properties ?? {})) {
    if (value !== null && value !== undefined) out[key] = value;
  }
  return out;
}

export class Analytics {
  private static initialized = false;
  private static lastDistinctId: string | null = null;
  private static lastDeviceId: string | null = null;
  private static client: AnalyticsClient | null = null;

  /** The client `initialize` starts; set once by the page before it. */
  static setClient(client: AnalyticsClient | null): void {
    Analytics.client = client;
  }

  static isReady(): boolean {
    return Analytics.initialized;
  }

  static getLastDistinctId(): string | null {
    return Analytics.lastDistinctId;
  }

  static getLastDeviceId(): string | null {
    return Analytics.lastDeviceId;
  }

  static initialize(token: string): void {
    if (Analytics.initialized) return;
    try {
      const client = Analytics.client;
      if (!client) throw new Error("no analytics client");
      client.init(token, { apiHost: cloudService("/analytics", () => ANALYTICS_API_HOST), beforeSend: (properties) => withoutSyncCode(properties) });
      const platform = "windows";
      const appType = isDesktopShell() ? "desktop" : "web";
      client.register(
        withoutSyncCode({ app_version: appVersion.full, platform, environment: "production", app_type: appType }),
      );
      Analytics.initialized = true;
      console.log("[Analytics] Initialized successfully", { platform, app_type: appType });
    } catch (error) {
      console.error("[Analytics] Initialization failed:", error);
    }
  }

  static identify(deviceId: string | null | undefined): void {
    if (!Analytics.initialized) return;
    try {
      if (!deviceId) {
        console.warn("[Analytics] Cannot identify without device ID");
        return;
      }
      if (deviceId === Analytics.lastDistinctId) {
        console.log("[Analytics] Distinct ID already set - skipping identify");
        return;
      }
      const client = Analytics.client!;
      client.identify(deviceId);
      client.setProfile(withoutSyncCode({ device_id: deviceId }));
      client.register(withoutSyncCode({ device_id: deviceId }));
      const previous = Analytics.lastDistinctId;
      Analytics.lastDistinctId = deviceId;
      Analytics.lastDeviceId = deviceId;
      console.log("[Analytics] User identified:", client.getDistinctId() ?? deviceId, "previous:", previous);
    } catch (error) {
      console.error("[Analytics] Identify failed:", error);
    }
  }

  static track(event: string, properties?: Properties): void {
    if (!Analytics.initialized) return;
    try {
      const sent = withoutSyncCode(withoutEmpty(properties));
      Analytics.client!.track(event, sent);
      console.log("[Analytics] Event tracked:", event, sent);
    } catch (error) {
      console.error("[Analytics] Track failed:", error);
    }
  }

  static updateUserProperties(fields: UserPropertyFields): void {
    if (!Analytics.initialized) return;
    try {
      const properties: Properties = {};
      for (const [field, name] of Object.entries(PROFILE_NAMES) as [keyof UserPropertyFields, string][]) {
        const value = fields[field];
        if (value === undefined || value === null) continue;
        properties[name] = typeof value === "boolean" ? (value ? "true" : "false") : String(value);
      }
      Analytics.client!.setProfile(properties);
      console.log("[Analytics] User properties updated:", Object.keys(properties));
    } catch (error) {
      console.error("[Analytics] Update properties failed:", error);
    }
  }

  static recordActivity(): void {
    if (!Analytics.initialized) return;
    try {
      const now = new Date().toISOString();
      Analytics.client!.setProfileOnce({ first_seen: now });
      Analytics.client!.setProfile({ last_active: now });
      console.log("[Analytics] Activity recorded");
    } catch (error) {
      console.error("[Analytics] Record activity failed:", error);
    }
  }

  static logAppOpen(): void {
    Analytics.track("app_open");
  }
  static logSessionStart(): void {
    Analytics.track("session_start");
  }
  static logSessionEnd(durationSeconds: number): void {
    Analytics.track("session_end", { duration_seconds: durationSeconds });
  }
  static logTaskAdded(properties: { source: string; has_pin: boolean }): void {
    Analytics.track("task_added", properties);
  }
  static logTaskDeleted(properties: { deletion_type: string; was_pinned: boolean }): void {
    Analytics.track("task_deleted", properties);
  }
  static logTaskRestored(): void {
    Analytics.track("task_restored");
  }
  static logTaskEdited(): void {
    Analytics.track("task_edited");
  }
  static logTaskReordered(taskCount: number): void {
    Analytics.track("task_reordered", { task_count: taskCount });
  }
  static logPinToggle(isPinned: boolean): void {
    Analytics.track("pin_toggle", { is_pinned: isPinned });
  }
  static logSyncCodeCreated(): void {
    Analytics.track("sync_code_created");
  }
  static logSyncCodeJoined(): void {
    Analytics.track("sync_code_joined");
  }
  static logSyncDisconnected(reason: string): void {
    Analytics.track("sync_disconnected", { reason });
  }
  static logSyncManualTriggered(): void {
    Analytics.track("sync_manual_triggered");
  }

  /** Back to the state before `initialize`, for tests. */
  static resetForTests(): void {
    Analytics.initialized = false;
    Analytics.lastDistinctId = null;
    Analytics.lastDeviceId = null;
    Analytics.client = null;
  }
}
