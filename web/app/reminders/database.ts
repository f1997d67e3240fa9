// Reminder rows in the hosted database (Q7_reminders), reached only with
// their sync code. The texts travel end-to-end encrypted in their own
// columns; a row with plain text still reads. Log lines never carry the code.
import type { SupabaseClient } from "@supabase/supabase-js";
import { decryptText, encryptText, isEncryptedValue } from "../sync/encryption";
import { joinWithRealtimeToken, type RealtimeAuthClient } from "../sync/realtimeToken";
import { redact } from "../sync/redact";
import type { Logger } from "../tasks/types";
import type { Reminder } from "./types";

export const REMINDERS_TABLE = "Q7_reminders";
export const DELETED_PAGE_SIZE = 1000;
const TASKS_TABLE = "Q7_tasks";
/** Task ids asked about per request, so the request line stays short. */
const TASK_IDS_PER_REQUEST = 100;

export interface ReminderRow {
  reminder_id: string;
  sync_code?: string | null;
  task_client_id?: string | null;
  task_server_id?: string | null;
  task_text?: string | null;
  reminder_text?: string | null;
  fire_date?: string | null;
  recurrence_frequency?: string | null;
  recurrence_custom_days?: number[] | null;
  recurrence_end_date?: string | null;
  notification_ids?: unknown;
  created_at?: string | null;
  modified_at?: string | null;
  deleted?: boolean | null;
}

export interface DeletedReminderInfo {
  reminderId: string;
  taskClientId: string | null;
}

export type DeleteResult = "deleted" | "missing" | "failed";

export interface ReminderStatus {
  deleted: boolean;
  modifiedAt: string | null;
}

export type ReminderChange =
  | { kind: "upsert"; row: ReminderRow }
  | { kind: "delete"; old: Partial<ReminderRow> };

export interface ReminderDatabase {
  /** Active rows; null when the read failed. */
  fetchReminders(syncCode: string): Promise<Reminder[] | null>;
  fetchDeletedRemindersInfo(syncCode: string): Promise<DeletedReminderInfo[]>;
  /** null: no such row there (or it could not be read). */
  getReminderStatus(id: string, syncCode: string): Promise<ReminderStatus | null>;
  upsertReminder(reminder: Reminder, syncCode: string): Promise<boolean>;
  /**
   * Of the given task client ids, those whose task row is deleted or completed
   * and that have no live row; null when the rows could not be read.
   */
  fetchGoneTaskIds(syncCode: string, taskClientIds: readonly string[]): Promise<Set<string> | null>;
  /** The soft delete: "missing" when no row of the code has the id. */
  deleteReminder(id: string, syncCode: string): Promise<DeleteResult>;
  /** Row changes of the code; returns the function that ends the subscription. */
  subscribe(syncCode: string, onChange: (change: ReminderChange) => void): () => void;
}

/** The time as UTC ISO text with milliseconds; other text is kept as it came. */
function isoOrAsIs(value: string): string {
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : value;
}

async function readText(value: string | null | undefined, syncCode: string): Promise<string | null> {
  if (value === null || value === undefined) return null;
  return isEncryptedValue(value) ? await decryptText(value, syncCode) : value;
}

export async function reminderFromRow(row: ReminderRow, syncCode: string): Promise<Reminder> {
  const reminder: Reminder = {
    id: row.reminder_id,
    taskClientId: row.task_client_id ?? "",
    taskText: (await readText(row.task_text, syncCode)) ?? "",
    fireDate: row.fire_date ? isoOrAsIs(row.fire_date) : "",
    createdAt: row.created_at ? isoOrAsIs(row.created_at) : "",
  };
  if (row.task_server_id) reminder.taskServerId = row.task_server_id;
  const message = await readText(row.reminder_text, syncCode);
  if (message) reminder.reminderText = message;
  if (row.recurrence_frequency) {
    reminder.recurrence = { frequency: row.recurrence_frequency };
    if (row.recurrence_custom_days) reminder.recurrence.customDays = row.recurrence_custom_days;
    if (row.recurrence_end_date) reminder.recurrence.endDate = isoOrAsIs(row.recurrence_end_date);
  }
  if (row.notification_ids !== undefined && row.notification_ids !== null) reminder.notificationIds = row.notification_ids;
  if (row.modified_at) reminder.modifiedAt = row.modified_at;
  return reminder;
}

/** Encrypts a text for upload; fails closed (null) when a non-empty text can't be encrypted. */
async function sealText(text: string | undefined, syncCode: string): Promise<string | null | undefined> {
  if (!text) return null;
  const sealed = await encryptText(text, syncCode);
  return sealed === null ? undefined : sealed;
}

/* The subset of the hosted client's query builder used here. */
interface Result {
  data?: unknown;
  error: { message?: string; code?: string } | null;
}
interface Filter extends PromiseLike<Result> {
  eq(column: string, value: unknown): Filter;
  in(column: string, values: readonly unknown[]): Filter;
  order(column: string, options: { ascending: boolean }): Filter;
  range(from: number, to: number): Filter;
  select(columns: string): Filter;
  maybeSingle(): PromiseLike<Result>;
}
interface Table {
  select(columns: string): Filter;
  update(fields: Record<string, unknown>): Filter;
}
interface Channel {
  on(type: string, filter: Record<string, string>, handler: (payload: Record<string, unknown>) => void): Channel;
  subscribe(callback: (status: string, error?: Error) => void): Channel;
}
export interface ReminderClientLike extends RealtimeAuthClient {
  from(table: string): Table;
  rpc(name: string, args: Record<string, unknown>): PromiseLike<Result>;
  channel(name: string): Channel;
  removeChannel(channel: Channel): unknown;
}

function errorMessage(error: { message?: string; code?: string } | null | unknown): string {
  if (error && typeof error === "object" && "message" in error) return String((error as { message?: unknown }).message);
  return String(error);
}

/** `clientFor(code)` gives a client whose every request carries that code. */
export function createReminderDatabase(
  clientFor: (syncCode: string) => SupabaseClient | ReminderClientLike,
  log: Logger = console,
): ReminderDatabase {
  const client = (code: string) => clientFor(code) as unknown as ReminderClientLike;
  return {
    async fetchReminders(syncCode) {
      try {
        const { data, error } = await client(syncCode)
          .from(REMINDERS_TABLE)
          .select("*")
          .eq("sync_code", syncCode)
          .eq("deleted", false);
        if (error) throw error;
        return await Promise.all(((data as ReminderRow[]) ?? []).map((row) => reminderFromRow(row, syncCode)));
      } catch (error) {
        log.error("Failed to fetch reminders:", errorMessage(error));
        return null;
      }
    },

    async fetchDeletedRemindersInfo(syncCode) {
      const out: DeletedReminderInfo[] = [];
      for (let page = 0; ; page++) {
        const from = page * DELETED_PAGE_SIZE;
        let rows: ReminderRow[];
        try {
          const { data, error } = await client(syncCode)
            .from(REMINDERS_TABLE)
            .select("reminder_id,task_client_id")
            .eq("sync_code", syncCode)
            .eq("deleted", true)
            .order("reminder_id", { ascending: true })
            .range(from, from + DELETED_PAGE_SIZE - 1);
          if (error) throw error;
          rows = (data as ReminderRow[]) ?? [];
        } catch (error) {
          log.error(`Failed to fetch deleted reminders info (page ${page}):`, errorMessage(error));
          break;
        }
        for (const row of rows) out.push({ reminderId: row.reminder_id, taskClientId: row.task_client_id ?? null });
        if (rows.length < DELETED_PAGE_SIZE) break;
      }
      log.log(`[fetchDeletedRemindersInfo] Fetched ${out.length} deleted records`);
      return out;
    },

    async getReminderStatus(id, syncCode) {
      try {
        const { data, error } = await client(syncCode)
          .from(REMINDERS_TABLE)
          .select("deleted,modified_at")
          .eq("reminder_id", id)
          .eq("sync_code", syncCode)
          .maybeSingle();
        if (error || !data) return null;
        const row = data as ReminderRow;
        return { deleted: row.deleted === true, modifiedAt: row.modified_at ?? null };
      } catch {
        return null;
      }
    },

    async fetchGoneTaskIds(syncCode, taskClientIds) {
      const ids = [...new Set(taskClientIds.filter((id) => id !== ""))];
      const gone = new Set<string>();
      const live = new Set<string>();
      try {
        for (let from = 0; from < ids.length; from += TASK_IDS_PER_REQUEST) {
          const { data, error } = await client(syncCode)
            .from(TASKS_TABLE)
            .select("client_id,deleted,completed")
            .eq("sync_code", syncCode)
            .in("client_id", ids.slice(from, from + TASK_IDS_PER_REQUEST));
          if (error) throw error;
          for (const row of (data as { client_id?: string; deleted?: boolean | null; completed?: boolean | null }[]) ?? []) {
            if (!row.client_id) continue;
            if (row.deleted === true || row.completed === true) gone.add(row.client_id);
            else live.add(row.client_id);
          }
        }
      } catch (error) {
        log.error("[syncReminders] Failed to read the reminders' tasks:", errorMessage(error));
        return null;
      }
      for (const id of live) gone.delete(id);
      return gone;
    },

    async upsertReminder(reminder, syncCode) {
      try {
        const taskText = await sealText(reminder.taskText, syncCode);
        const reminderText = await sealText(reminder.reminderText, syncCode);
        if (taskText === undefined || reminderText === undefined) {
          log.error("Failed to upsert reminder:", "its text could not be encrypted; it stays on this device");
          return false;
        }
        const { error } = await client(syncCode).rpc("upsert_reminder_with_sync_code", {
          p_reminder_id: reminder.id,
          p_sync_code: syncCode,
          p_task_client_id: reminder.taskClientId,
          p_task_server_id: reminder.taskServerId ?? null,
          p_task_text: taskText,
          p_reminder_text: reminderText,
          p_fire_date: reminder.fireDate,
          p_recurrence_frequency: reminder.recurrence?.frequency || null,
          p_recurrence_custom_days: reminder.recurrence?.customDays ?? null,
          p_recurrence_end_date: reminder.recurrence?.endDate ?? null,
          p_notification_ids: reminder.notificationIds ?? null,
          p_deleted: false,
        });
        if (error) throw error;
        return true;
      } catch (error) {
        log.error("Failed to upsert reminder:", errorMessage(error));
        return false;
      }
    },

    async deleteReminder(id, syncCode) {
      log.log("[deleteReminder] Starting deletion:", { reminderId: id, syncCode: syncCode ? "***" : "null" });
      if (!id || !syncCode) {
        log.error("[deleteReminder] Missing required parameters:", { reminderId: id || null, hasSyncCode: Boolean(syncCode) });
        return "failed";
      }
      try {
        const { data, error } = await client(syncCode)
          .from(REMINDERS_TABLE)
          .update({ deleted: true, modified_at: new Date().toISOString() })
          .eq("reminder_id", id)
          .eq("sync_code", syncCode)
          .select("reminder_id");
        if (error) {
          log.error("[deleteReminder] Supabase error:", errorMessage(error));
          return "failed";
        }
        if (!Array.isArray(data) || data.length === 0) {
          log.warn("[deleteReminder] No rows affected - reminder may not exist or sync_code mismatch:", id);
          return "missing";
        }
        return "deleted";
      } catch (error) {
        log.error("[deleteReminder] Supabase error:", errorMessage(error));
        return "failed";
      }
    },

    subscribe(syncCode, onChange) {
      const c = client(syncCode);
      const channel = c
        .channel(`reminders-${syncCode}`)
        .on(
          "postgres_changes",
          { event: "*", schema: "public", table: REMINDERS_TABLE, filter: `sync_code=eq.${syncCode}` },
          (payload) => {
            const kind = payload.eventType;
            if (kind === "DELETE") onChange({ kind: "delete", old: (payload.old ?? {}) as Partial<ReminderRow> });
            else if (kind === "INSERT" || kind === "UPDATE") {
              const row = payload.new as ReminderRow | undefined;
              if (row?.reminder_id) onChange({ kind: "upsert", row });
            }
          },
        );
      const stopJoin = joinWithRealtimeToken(
        c,
        channel,
        (status, error) => log.log("[useReminder] Realtime subscription status:", status, ...(error ? [redact(error)] : [])),
        log,
      );
      return () => {
        stopJoin();
        void c.removeChannel(channel);
      };
    },
  };
}
