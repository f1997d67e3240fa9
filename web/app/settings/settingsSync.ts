// One-way copy of the display settings into the hosted database: one row per
// sync code and platform. Local storage stays the only source; the row is
// never read back into the page.
import { databaseClientFor } from "@/app/sync/databaseClient";
import type { KeyValueStorage, Logger } from "@/app/tasks";
import { pageStorage, readSetting } from "./displaySettings";

export const SETTINGS_TABLE = "Q7_user_settings";
export const DEFAULT_PLATFORM = "windows";
const NO_ROW = "PGRST116";

/** Members given are written (null included); absent members keep the stored column. */
export interface UserSettings {
  theme?: string | null;
  fontSize?: string | null;
  undoDelete?: boolean | null;
  flatView?: boolean | null;
  hideEmptyList?: boolean | null;
  hideTaskBox?: boolean | null;
}

export interface DbError {
  code?: string;
  message?: string;
}

export interface SettingsRow {
  sync_code: string;
  platform: string;
  theme: string | null;
  font_size: string | null;
  undo_delete: boolean | null;
  flat_view: boolean | null;
  hide_empty_list: boolean | null;
  hide_task_box: boolean | null;
  updated_at: string;
}

/** The two calls the settings sync makes on the table. */
export interface SettingsTable {
  read(syncCode: string, platform: string): Promise<{ data: unknown; error: DbError | null }>;
  upsert(row: SettingsRow): Promise<{ data: unknown; error: DbError | null }>;
}

export const databaseSettingsTable: SettingsTable = {
  read: (syncCode, platform) =>
    Promise.resolve(
      databaseClientFor(syncCode)
        .from(SETTINGS_TABLE)
        .select("*")
        .eq("sync_code", syncCode)
        .eq("platform", platform)
        .single(),
    ),
  upsert: (row) =>
    Promise.resolve(
      databaseClientFor(row.sync_code).from(SETTINGS_TABLE).upsert(row, { onConflict: "sync_code,platform" }).select(),
    ),
};

const MEMBERS = [
  ["theme", "theme", "string"],
  ["fontSize", "font_size", "string"],
  ["undoDelete", "undo_delete", "boolean"],
  ["flatView", "flat_view", "boolean"],
  ["hideEmptyList", "hide_empty_list", "boolean"],
  ["hideTaskBox", "hide_task_box", "boolean"],
] as const;

type Column = (typeof MEMBERS)[number][1];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A stored column of the wrong type counts as null rather than being written back. */
function storedValue(row: Record<string, unknown>, column: Column, type: "string" | "boolean"): string | boolean | null {
  const value = row[column];
  return typeof value === type ? (value as string | boolean) : null;
}

/** A row as logged: everything but the sync code. */
function withoutCode(row: Record<string, unknown>): Record<string, unknown> {
  const { sync_code: _code, ...rest } = row;
  return rest;
}

/** Error as logged: code and message only (details may quote the row, code included). */
function errorSummary(error: DbError): { code: string | undefined; message: string | undefined } {
  return { code: error.code, message: error.message };
}

export interface SettingsSyncOptions {
  table?: SettingsTable;
  storage?: () => KeyValueStorage | null;
  now?: () => number;
  log?: Logger;
}

export interface SettingsSync {
  saveSettingsToDatabase(syncCode: string | null | undefined, settings: UserSettings, platform?: string): Promise<void>;
  syncAllSettingsToDatabase(syncCode: string | null | undefined, platform?: string): Promise<void>;
}

export function createSettingsSync(options: SettingsSyncOptions = {}): SettingsSync {
  const table = options.table ?? databaseSettingsTable;
  const storage = options.storage ?? pageStorage;
  const now = options.now ?? Date.now;
  const log = options.log ?? console;
  // Saves run one at a time, in order: each read sees the write before it.
  let queue: Promise<void> = Promise.resolve();

  async function save(syncCode: string, settings: UserSettings, platform: string): Promise<void> {
    try {
      log.log("[SETTINGS_SYNC] Saving settings to database:", { platform, settings });
      const read = await table.read(syncCode, platform);
      let stored: Record<string, unknown> = {};
      if (read.error) {
        // Only "no row" is an empty row: writing after any other failed read
        // would put nulls over the stored columns.
        if (read.error.code !== NO_ROW) {
          log.error("[SETTINGS_SYNC] Failed to read stored settings; not saving:", errorSummary(read.error));
          return;
        }
      } else if (isRecord(read.data)) {
        stored = read.data;
        log.log("[SETTINGS_SYNC] Stored settings:", withoutCode(stored));
      }
      const merged: Record<string, string | boolean | null> = {};
      for (const [member, column, type] of MEMBERS) {
        merged[column] = member in settings ? (settings[member] ?? null) : storedValue(stored, column, type);
      }
      const row: SettingsRow = {
        sync_code: syncCode,
        platform,
        theme: (merged.theme as string | null) || null,
        font_size: (merged.font_size as string | null) || null,
        undo_delete: merged.undo_delete as boolean | null,
        flat_view: merged.flat_view as boolean | null,
        hide_empty_list: merged.hide_empty_list as boolean | null,
        hide_task_box: merged.hide_task_box as boolean | null,
        updated_at: new Date(now()).toISOString(),
      };
      log.log("[SETTINGS_SYNC] Merged settings:", withoutCode({ ...row }));
      const written = await table.upsert(row);
      const error: DbError | null =
        written.error ?? (Array.isArray(written.data) && written.data.length > 0 ? null : { message: "No row written" });
      if (error) {
        log.error("[SETTINGS_SYNC] Failed to save settings to database:", errorSummary(error));
        log.error("[SETTINGS_SYNC] Error details:", JSON.stringify(errorSummary(error), null, 2));
        return;
      }
      log.log(`[SETTINGS_SYNC] ✅ Successfully saved settings to database for platform: ${platform}`);
    } catch (exception) {
      const error = exception instanceof Error ? exception : new Error(String(exception));
      log.error("[SETTINGS_SYNC] Exception saving settings to database:", error.message);
      log.error("[SETTINGS_SYNC] Exception stack:", error.stack);
    }
  }

  function saveSettingsToDatabase(
    syncCode: string | null | undefined,
    settings: UserSettings,
    platform = DEFAULT_PLATFORM,
  ): Promise<void> {
    if (!syncCode) {
      log.warn("[SETTINGS_SYNC] No sync code provided, skipping database save");
      return Promise.resolve();
    }
    const run = queue.then(() => save(syncCode, settings, platform));
    queue = run;
    return run;
  }

  function localSettings(): Required<UserSettings> {
    const from = storage();
    return {
      theme: readSetting("theme", from) || null,
      fontSize: readSetting("fontSize", from) || null,
      undoDelete: readSetting("yoloMode", from) !== "true",
      flatView: readSetting("flatView", from) === "true",
      hideEmptyList: readSetting("showEmptyLists", from) === "false",
      hideTaskBox: readSetting("hideTaskBox", from) === "true",
    };
  }

  async function syncAllSettingsToDatabase(syncCode: string | null | undefined, platform = DEFAULT_PLATFORM) {
    if (!syncCode) {
      log.warn("[SETTINGS_SYNC] No sync code provided, skipping sync all settings");
      return;
    }
    try {
      const settings = localSettings();
      log.log("[SETTINGS_SYNC] Syncing all settings from localStorage:", settings);
      await saveSettingsToDatabase(syncCode, settings, platform);
      log.log(`[SETTINGS_SYNC] Synced all settings to database for platform: ${platform}`);
    } catch (exception) {
      log.warn("[SETTINGS_SYNC] Exception syncing all settings to database:", String(exception));
    }
  }

  return { saveSettingsToDatabase, syncAllSettingsToDatabase };
}

const pageSettingsSync = createSettingsSync();
export const saveSettingsToDatabase = pageSettingsSync.saveSettingsToDatabase;
export const syncAllSettingsToDatabase = pageSettingsSync.syncAllSettingsToDatabase;
