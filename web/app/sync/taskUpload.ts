// The upload step of a sync: the page's dirty tasks as rows, compared with
// the first fetch so nothing newer elsewhere is overwritten, sent in
// batches (one upsert of many rows, a few batches at a time); a failed batch
// is retried one task at a time, so one failure touches one task only.
import { NIL_UUID, type Task } from "@/app/tasks/types";
import { TASK_WRITE_COLUMNS, storedTaskTimes, takeStoredTimes, type TaskTimes } from "@/app/tasks/rows";
import { encryptText, isEncryptedValue } from "./encryption";
import { timeOf } from "./env";
import type { SyncDatabase } from "./database";
import { TASKS } from "./taskRows";
import { isStalledRequest } from "./requestTimeout";

export const UPLOAD_BATCH = 200;
/** Batches in flight at once: a slow network costs a few round trips, not one per batch. */
export const UPLOAD_LANES = 4;

/** What the first fetch says of a task's row. */
export interface RowState {
  deleted: boolean;
  updatedAt: number | undefined;
  textUpdatedAt: number | undefined;
  pinUpdatedAt?: number;
  listUpdatedAt?: number;
}

export type UploadPlan =
  /** No row, or nothing newer there: every column. */
  | "full"
  /** The row's text is newer: everything but the text. */
  | "keepText"
  /** The row is newer altogether (this device only renumbered): the order only. */
  | "orderOnly"
  /** The row is newer, but not its text (a reorder elsewhere came after an unsent edit here): the order and the text. */
  | "orderAndText"
  /** The row is deleted: nothing goes up, the task leaves. */
  | "skip";

export function planUpload(task: Task, row: RowState | undefined): UploadPlan {
  if (!row) return "full";
  if (row.deleted) return "skip";
  if (row.updatedAt !== undefined && row.updatedAt > (task.updatedAt ?? 0)) {
    const localText = task.textUpdatedAt ?? task.createdAt ?? 0;
    return row.textUpdatedAt !== undefined && localText > row.textUpdatedAt ? "orderAndText" : "orderOnly";
  }
  if (row.textUpdatedAt !== undefined && row.textUpdatedAt > (task.textUpdatedAt ?? task.createdAt ?? 0)) return "keepText";
  return "full";
}

/** Whether an upload writes the task's pin and its list. */
export interface SentChanges {
  pin: boolean;
  list: boolean;
}

/**
 * A row whose pin (or list) changed later than this copy's keeps its own,
 * also under a full upload; a row newer altogether, of which only the order
 * would go up, still gets a pin or list change made here since the row's.
 */
export function changesToSend(task: Task, row: RowState | undefined, plan: UploadPlan): SentChanges {
  if (!row) return { pin: true, list: true };
  const whole = plan === "full" || plan === "keepText";
  const created = task.createdAt ?? 0;
  const newer = (local: number | undefined, remote: number | undefined): boolean =>
    whole ? remote === undefined || (local ?? created) >= remote : local !== undefined && (remote === undefined || local > remote);
  return { pin: newer(task.pinUpdatedAt, row.pinUpdatedAt), list: newer(task.listUpdatedAt, row.listUpdatedAt) };
}

export function rowStates(rows: readonly Record<string, unknown>[]): Map<string, RowState> {
  const out = new Map<string, RowState>();
  for (const row of rows) {
    const id = typeof row.client_id === "string" ? row.client_id : null;
    if (!id) continue;
    out.set(id, {
      deleted: row.deleted === true,
      updatedAt: timeOf(row.updated_at),
      textUpdatedAt: timeOf(row.text_updated_at),
      pinUpdatedAt: timeOf(row.pin_updated_at),
      listUpdatedAt: timeOf(row.list_updated_at),
    });
  }
  return out;
}

function iso(ms: number | undefined): string | null {
  return ms === undefined || !Number.isFinite(ms) ? null : new Date(ms).toISOString();
}

/** The row of one task for a plan; null when its text cannot be encrypted (it stays dirty). */
export async function uploadRow(
  task: Task,
  plan: Exclude<UploadPlan, "skip">,
  context: { syncCode: string; deviceId: string; now: number },
  send: SentChanges = { pin: true, list: true },
): Promise<Record<string, unknown> | null> {
  const { syncCode, deviceId, now } = context;
  const order = plan === "orderOnly" || plan === "orderAndText";
  // No `deleted` nor `deleted_at`: a new row takes the table's defaults (live),
  // and an existing row keeps its own, so a completion written elsewhere after
  // the first fetch is never undone by a copy planned before it.
  const row: Record<string, unknown> = order
    ? { client_id: task.id, sync_code: syncCode, sort_order: task.sort_order ?? 0 }
    : {
        client_id: task.id,
        user_id: NIL_UUID,
        clerk_user_id: null,
        device_id: deviceId,
        sync_code: syncCode,
        created_at: iso(task.createdAt),
        updated_at: iso(task.updatedAt ?? task.createdAt),
        sort_order: task.sort_order ?? 0,
      };
  if (send.pin) {
    row.is_pinned = task.isPinned === true;
    row.pin_order = task.pinOrder ?? null;
    row.pinned_at = task.isPinned ? new Date(now).toISOString() : null;
    row.pin_updated_at = iso(task.pinUpdatedAt ?? task.createdAt);
  }
  if (send.list) {
    row.list_id = task.list_id ?? null;
    row.list_updated_at = iso(task.listUpdatedAt ?? task.createdAt);
  }
  if ((plan === "full" || plan === "orderAndText") && !(await withText(row, task, syncCode))) return null;
  return row;
}

/** Adds the task's text columns to a row; false when the text cannot be encrypted. */
async function withText(row: Record<string, unknown>, task: Task, syncCode: string): Promise<boolean> {
  row.text_updated_at = iso(task.textUpdatedAt ?? task.createdAt);
  if (isEncryptedValue(task.text)) {
    // A text that could not be decrypted here goes back as the ciphertext it is.
    row.text = "[ENCRYPTED]";
    row.text_encrypted = task.text;
  } else if (task.text) {
    const encrypted = await encryptText(task.text, syncCode);
    if (encrypted === null) return false;
    row.text = "[ENCRYPTED]";
    row.text_encrypted = encrypted;
  } else {
    row.text = "";
    row.text_encrypted = null;
  }
  return true;
}

export interface UploadOutcome {
  uploaded: Set<string>;
  failed: Set<string>;
  /** The change times each row was stored with, as the database answered the write (those the write sent, and `updatedAt`). */
  storedAt: Map<string, TaskTimes>;
}

/**
 * The task as its row now stands: the database bounds a change time by its own
 * clock and keeps a newer text, pin or list of its own, so the row's stored
 * time replaces this copy's, and the merge that follows takes the row as stored
 * (a clock running ahead here stops counting, and what the row kept shows here).
 */
export function withStoredTime(task: Task, stored: TaskTimes | undefined): Task {
  if (!stored) return task;
  const sent: TaskTimes = { updatedAt: task.updatedAt, textUpdatedAt: task.textUpdatedAt, pinUpdatedAt: task.pinUpdatedAt, listUpdatedAt: task.listUpdatedAt };
  return takeStoredTimes(task, sent, stored) ?? task;
}

/** The stored times of an answered row that its write sent (and its change time, always the row's). */
function sentTimes(sent: Record<string, unknown> | undefined, answered: Record<string, unknown>): TaskTimes {
  const stored = storedTaskTimes(answered);
  const out: TaskTimes = {};
  if (stored.updatedAt !== undefined) out.updatedAt = stored.updatedAt;
  if (sent && "text_updated_at" in sent && stored.textUpdatedAt !== undefined) out.textUpdatedAt = stored.textUpdatedAt;
  if (sent && "pin_updated_at" in sent && stored.pinUpdatedAt !== undefined) out.pinUpdatedAt = stored.pinUpdatedAt;
  if (sent && "list_updated_at" in sent && stored.listUpdatedAt !== undefined) out.listUpdatedAt = stored.listUpdatedAt;
  return out;
}

/**
 * Upserts the rows in batches of rows with the same columns, up to
 * UPLOAD_LANES batches at once; asks the rows back; a batch that fails goes
 * again one row at a time.
 */
export async function upsertTaskRows(
  db: SyncDatabase,
  rows: readonly Record<string, unknown>[],
  signal: AbortSignal,
  onError: (taskId: string | null, error: unknown) => void,
): Promise<UploadOutcome> {
  const uploaded = new Set<string>();
  const failed = new Set<string>();
  const storedAt = new Map<string, TaskTimes>();
  const groups = new Map<string, Record<string, unknown>[]>();
  for (const row of rows) {
    const key = Object.keys(row).sort().join(",");
    const group = groups.get(key) ?? [];
    group.push(row);
    groups.set(key, group);
  }
  // A batch whose request got no answer is not tried again row by row: each
  // row would wait out the same time-out.
  let stalled = false;
  const send = async (batch: Record<string, unknown>[]): Promise<Set<string> | null> => {
    try {
      const result = await db.from(TASKS).upsert(batch, { onConflict: "client_id" }).select(TASK_WRITE_COLUMNS).abortSignal(signal);
      if (result.error) {
        if (isStalledRequest(result.error)) stalled = true;
        onError(batch.length === 1 ? String(batch[0].client_id) : null, result.error);
        return null;
      }
      const rows = (Array.isArray(result.data) ? result.data : []) as Record<string, unknown>[];
      const byId = new Map(batch.map((row) => [String(row.client_id), row]));
      for (const row of rows) storedAt.set(String(row.client_id), sentTimes(byId.get(String(row.client_id)), row));
      return new Set(rows.map((row) => String(row.client_id)));
    } catch (error) {
      if (isStalledRequest(error)) stalled = true;
      onError(batch.length === 1 ? String(batch[0].client_id) : null, error);
      return null;
    }
  };
  const batches: Record<string, unknown>[][] = [];
  for (const group of groups.values()) {
    for (let i = 0; i < group.length; i += UPLOAD_BATCH) batches.push(group.slice(i, i + UPLOAD_BATCH));
  }
  let cursor = 0;
  const lane = async (): Promise<void> => {
    while (cursor < batches.length && !signal.aborted) {
      const batch = batches[cursor++];
      let back = stalled ? null : await send(batch);
      if (back === null && batch.length > 1 && !stalled) {
        back = new Set<string>();
        for (const row of batch) {
          if (signal.aborted || stalled) break;
          const one = await send([row]);
          if (one) for (const id of one) back.add(id);
        }
      }
      for (const row of batch) {
        const id = String(row.client_id);
        if (back?.has(id)) uploaded.add(id);
        else failed.add(id);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(UPLOAD_LANES, batches.length) }, lane));
  return { uploaded, failed, storedAt };
}
