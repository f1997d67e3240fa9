// Rows of Q7_tasks as the page reads them: checked, decrypted (key derived
// once, all rows at once) and turned into tasks.
import type { Task } from "@/app/tasks/types";
import { decryptWithKey, deriveKey, isEncryptedValue } from "./encryption";
import { isRecord, numberOf, timeOf } from "./env";
import type { Query } from "./database";

export const TASKS = "Q7_tasks";

export interface TaskRow {
  id?: string;
  client_id: string;
  text: string;
  text_encrypted?: string | null;
  /** True when `text` was decrypted from `text_encrypted` here. */
  decrypted?: boolean;
  created_at?: string | null;
  updated_at?: string | null;
  text_updated_at?: string | null;
  deleted?: boolean | null;
  deleted_at?: string | null;
  completed?: boolean | null;
  is_pinned?: boolean | null;
  pin_order?: number | null;
  pin_updated_at?: string | null;
  sort_order?: number | null;
  list_id?: string | null;
  list_updated_at?: string | null;
  sync_code?: string | null;
  device_id?: string | null;
  [column: string]: unknown;
}

/** A fetched row in checked form; null for one that names no task. */
export function checkTaskRow(raw: unknown): TaskRow | null {
  if (!isRecord(raw)) return null;
  const clientId = typeof raw.client_id === "string" && raw.client_id ? raw.client_id : typeof raw.id === "string" ? raw.id : "";
  if (!clientId) return null;
  const text = (value: unknown) => (typeof value === "string" ? value : null);
  return {
    ...raw,
    client_id: clientId,
    text: typeof raw.text === "string" ? raw.text : "",
    text_encrypted: text(raw.text_encrypted),
    created_at: text(raw.created_at),
    updated_at: text(raw.updated_at),
    text_updated_at: text(raw.text_updated_at),
    deleted: raw.deleted === true,
    deleted_at: text(raw.deleted_at),
    completed: raw.completed === true,
    is_pinned: raw.is_pinned === true,
    pin_order: numberOf(raw.pin_order) ?? null,
    sort_order: numberOf(raw.sort_order) ?? null,
    list_id: typeof raw.list_id === "string" ? raw.list_id : null,
    pin_updated_at: text(raw.pin_updated_at),
    list_updated_at: text(raw.list_updated_at),
  };
}

const TIME_COLUMNS = ["created_at", "updated_at", "text_updated_at", "deleted_at", "pin_updated_at", "list_updated_at"] as const;
const NUMBER_COLUMNS = ["pin_order", "sort_order"] as const;
const FLAG_COLUMNS = ["deleted", "completed", "is_pinned"] as const;
const TEXT_COLUMNS = ["text", "list_id"] as const;

/** The columns of a row that hold a value the page cannot read (it reads them as absent). */
export function unreadableColumns(raw: Record<string, unknown>): string[] {
  const present = (column: string) => raw[column] !== null && raw[column] !== undefined;
  return [
    ...TIME_COLUMNS.filter((column) => present(column) && timeOf(raw[column]) === undefined),
    ...NUMBER_COLUMNS.filter((column) => present(column) && numberOf(raw[column]) === undefined),
    ...FLAG_COLUMNS.filter((column) => present(column) && typeof raw[column] !== "boolean"),
    ...TEXT_COLUMNS.filter((column) => present(column) && typeof raw[column] !== "string"),
    ...(present("text_encrypted") && !isEncryptedValue(raw.text_encrypted) ? ["text_encrypted"] : []),
  ];
}

export function checkTaskRows(raw: unknown, log: Pick<Console, "warn">): TaskRow[] {
  const rows: TaskRow[] = [];
  let skipped = 0;
  let odd = 0;
  const columns = new Set<string>();
  for (const item of Array.isArray(raw) ? raw : []) {
    const row = checkTaskRow(item);
    if (!row) {
      skipped += 1;
      continue;
    }
    rows.push(row);
    const unreadable = unreadableColumns(item as Record<string, unknown>);
    if (unreadable.length > 0) {
      odd += 1;
      unreadable.forEach((column) => columns.add(column));
    }
  }
  if (skipped > 0) log.warn(`[SYNC] Skipped ${skipped} task row(s) without a usable id`);
  if (odd > 0) log.warn(`[SYNC] Read ${odd} task row(s) with unreadable columns (${[...columns].sort().join(", ")}) as if those were empty`);
  return rows;
}

/** Replaces each row's text with its decrypted text where it decrypts; rows that don't stay as fetched. */
export async function decryptTaskRows(rows: TaskRow[], syncCode: string): Promise<TaskRow[]> {
  if (rows.length === 0) return rows;
  const key = await deriveKey(syncCode);
  return Promise.all(
    rows.map(async (row) => {
      if (!isEncryptedValue(row.text_encrypted)) return row;
      const text = await decryptWithKey(row.text_encrypted as string, key);
      return text ? { ...row, text, decrypted: text !== row.text_encrypted } : row;
    }),
  );
}

export function remoteTime(row: TaskRow): number {
  return timeOf(row.updated_at) ?? timeOf(row.created_at) ?? 0;
}

export function rowTextTime(row: TaskRow): number {
  return timeOf(row.text_updated_at) ?? timeOf(row.created_at) ?? 0;
}

/** A task made from a row. `pinOrderWhenNull` fills a missing pin order (start-up uses 0). */
export function taskFromRow(
  row: TaskRow,
  options: { now: number; sortOrder?: number; pinOrderWhenNull?: number },
): Task {
  const createdAt = timeOf(row.created_at) ?? 0;
  const task: Task = {
    id: row.client_id,
    text: row.text,
    createdAt,
    updatedAt: remoteTime(row),
    textUpdatedAt: rowTextTime(row),
    isPinned: row.is_pinned === true,
    sort_order: options.sortOrder ?? row.sort_order ?? 0,
    list_id: row.list_id ?? null,
    isDirty: false,
    lastSyncedAt: options.now,
  };
  const deletedAt = timeOf(row.deleted_at);
  if (deletedAt !== undefined) task.deletedAt = deletedAt;
  const pinOrder = row.pin_order ?? options.pinOrderWhenNull;
  if (pinOrder !== undefined && pinOrder !== null) task.pinOrder = pinOrder;
  return Object.assign(task, changeTimes(row));
}

/** The row's pin and list change times, for a task that takes its pin and list from it. */
export function changeTimes(row: TaskRow): Pick<Task, "pinUpdatedAt" | "listUpdatedAt"> {
  const times: Pick<Task, "pinUpdatedAt" | "listUpdatedAt"> = {};
  const pinTime = timeOf(row.pin_updated_at);
  const listTime = timeOf(row.list_updated_at);
  if (pinTime !== undefined) times.pinUpdatedAt = pinTime;
  if (listTime !== undefined) times.listUpdatedAt = listTime;
  return times;
}

/** The stored order of a code's rows, ending on the row id so pages never overlap. */
export function inStoredOrder<T>(query: Query<T>): Query<T> {
  return query
    .order("is_pinned", { ascending: false })
    .order("pin_order", { ascending: true })
    .order("sort_order", { ascending: true })
    .order("updated_at", { ascending: false })
    .order("id", { ascending: true });
}

/**
 * The text a dirty local task keeps in a merge: its own, unless the row holds
 * a newer text (or the local one is the placeholder) that was decrypted here.
 */
export function textForDirty(local: Task, row: TaskRow): Pick<Task, "text" | "textUpdatedAt"> {
  const rowIsUsable = row.decrypted === true || !isEncryptedValue(row.text_encrypted);
  if (rowIsUsable && row.text !== "[ENCRYPTED]" && (rowTextTime(row) > (local.textUpdatedAt ?? 0) || local.text === "[ENCRYPTED]")) {
    return { text: row.text, textUpdatedAt: rowTextTime(row) };
  }
  return { text: local.text, textUpdatedAt: local.textUpdatedAt };
}
