import type { SupabaseClient } from "@supabase/supabase-js";
import { NIL_UUID, type Task } from "./types";

export interface DbError {
  message?: string;
  code?: string;
  details?: string;
  hint?: string;
}

export interface DbResult<T = unknown> {
  data?: T | null;
  error: DbError | null;
}

/** Which row of the task table is meant: by sync code, or by this device without one. */
export interface RowScope {
  syncCode: string | null;
  deviceId: string;
}

export interface ReorderArgs {
  p_sync_code: string;
  p_ordered_client_ids: string[];
  p_pinned_client_ids: string[];
  p_expected_checksum: string;
}

export interface TaskOrderRow {
  client_id: string;
  is_pinned?: boolean | null;
  deleted?: boolean | null;
}

/** The database writes the task page makes directly (the sync engine does the rest). */
export interface TaskRowWriter {
  updateTask(taskId: string, scope: RowScope, fields: Record<string, unknown>): Promise<DbResult>;
  reorderTasksGuarded(args: ReorderArgs): Promise<DbResult>;
  /** The code's task rows in stored order (pinned first, pin order, sort order, newest first). */
  fetchTaskOrder(syncCode: string): Promise<DbResult<TaskOrderRow[]>>;
  upsertTaskList(row: Record<string, unknown>): Promise<DbResult>;
  updateTaskList(listId: string, fields: Record<string, unknown>): Promise<DbResult>;
}

/* The subset of the hosted database client's query builder used here. */
interface FilterBuilder extends PromiseLike<DbResult> {
  eq(column: string, value: unknown): FilterBuilder;
  order(column: string, options: { ascending: boolean }): FilterBuilder;
  select(columns: string): FilterBuilder;
}
interface TableBuilder {
  update(fields: Record<string, unknown>): FilterBuilder;
  upsert(row: Record<string, unknown>, options: { onConflict: string }): FilterBuilder;
  select(columns: string): FilterBuilder;
}
export interface DatabaseClientLike {
  from(table: string): TableBuilder;
  rpc(name: string, args: Record<string, unknown>): PromiseLike<DbResult>;
}

/**
 * A write asks for its row back: a write that matched no row (no code header,
 * a stale one, a row of another code) answers without an error, and must not
 * pass for a success.
 */
async function written(query: PromiseLike<DbResult>): Promise<DbResult> {
  const result = await query;
  if (result.error) return result;
  if (!Array.isArray(result.data) || result.data.length === 0) {
    return { data: null, error: { message: "The database wrote no row", code: "NO_ROW_WRITTEN" } };
  }
  return result;
}

/** The change times a task row holds, as the task keeps them. */
export type TaskTimeField = "updatedAt" | "textUpdatedAt" | "pinUpdatedAt" | "listUpdatedAt";
export type TaskTimes = Partial<Record<TaskTimeField, number>>;

/** The columns a task write asks back: the row and the times it stored. */
export const TASK_WRITE_COLUMNS = "client_id,updated_at,text_updated_at,pin_updated_at,list_updated_at";

const TIME_COLUMNS: [TaskTimeField, string][] = [
  ["updatedAt", "updated_at"],
  ["textUpdatedAt", "text_updated_at"],
  ["pinUpdatedAt", "pin_updated_at"],
  ["listUpdatedAt", "list_updated_at"],
];

/** Epoch ms of an ISO text (or number); undefined when it does not parse. */
export function timeOf(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  const parsed = Date.parse(value);
  return Number.isFinite(parsed) ? parsed : undefined;
}

/** The times of a task row (a written row asked back, or the first of several). */
export function storedTaskTimes(data: unknown): TaskTimes {
  const row: unknown = Array.isArray(data) ? data[0] : data;
  const times: TaskTimes = {};
  if (typeof row !== "object" || row === null) return times;
  for (const [field, column] of TIME_COLUMNS) {
    const time = timeOf((row as Record<string, unknown>)[column]);
    if (time !== undefined) times[field] = time;
  }
  return times;
}

/**
 * The task with each time this device sent replaced by the one the row
 * stored (the server bounds a clock that runs ahead): a time kept from this
 * clock would make later changes from every other device look older. A time
 * changed again since the write keeps its newer value. Null: nothing to take.
 */
export function takeStoredTimes(task: Task, sent: TaskTimes, stored: TaskTimes): Task | null {
  let out: Task | null = null;
  for (const [field] of TIME_COLUMNS) {
    const was = sent[field];
    const time = stored[field];
    if (was === undefined || time === undefined || time === was || task[field] !== was) continue;
    out ??= { ...task };
    out[field] = time;
  }
  return out;
}

/** The change time of a list row asked back; undefined without one. */
export function storedListTime(data: unknown): string | undefined {
  const row: unknown = Array.isArray(data) ? data[0] : data;
  if (typeof row !== "object" || row === null) return undefined;
  const value = (row as Record<string, unknown>).updated_at;
  return typeof value === "string" && timeOf(value) !== undefined ? value : undefined;
}

/** Adapts the page's database client to the writes above. */
export function createTaskRowWriter(database: SupabaseClient | DatabaseClientLike): TaskRowWriter {
  // The hosted client's builder types are too deep to check against the subset structurally.
  const client = database as unknown as DatabaseClientLike;
  return {
    async updateTask(taskId, scope, fields) {
      let query = client.from("Q7_tasks").update(fields).eq("client_id", taskId);
      query = scope.syncCode
        ? query.eq("sync_code", scope.syncCode)
        : query.eq("user_id", NIL_UUID).eq("device_id", scope.deviceId);
      return written(query.select(TASK_WRITE_COLUMNS));
    },
    async reorderTasksGuarded(args) {
      return await client.rpc("reorder_tasks_guarded", { ...args });
    },
    async fetchTaskOrder(syncCode) {
      const result = await client
        .from("Q7_tasks")
        .select("client_id,is_pinned,deleted,pin_order,sort_order,updated_at")
        .eq("sync_code", syncCode)
        .order("is_pinned", { ascending: false })
        .order("pin_order", { ascending: true })
        .order("sort_order", { ascending: true })
        .order("updated_at", { ascending: false });
      return result as DbResult<TaskOrderRow[]>;
    },
    async upsertTaskList(row) {
      return written(client.from("Q7_task_lists").upsert(row, { onConflict: "id" }).select("id,updated_at"));
    },
    async updateTaskList(listId, fields) {
      return written(client.from("Q7_task_lists").update(fields).eq("id", listId).select("id,updated_at"));
    },
  };
}
