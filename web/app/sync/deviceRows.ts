// After a new code is created, this device's rows and the tasks in memory
// follow it, and stay readable: a row of the code the page held before moves
// only with its text encrypted again under the new code's key (the page holds
// both codes), and a task whose row could not follow becomes a new row of the
// new code instead of failing its upload for ever.
import type { Logger, Task } from "@/app/tasks/types";
import { decryptWithKey, deriveKey, encryptText, isEncryptedValue } from "./encryption";
import type { RpcResult } from "./syncCodeReplies";

interface RowQuery extends PromiseLike<{ data: unknown; error: { message?: string } | null }> {
  eq(column: string, value: unknown): RowQuery;
  order(column: string, options?: { ascending?: boolean }): RowQuery;
  range(from: number, to: number): RowQuery;
}

interface RowUpdate extends PromiseLike<{ error: { message?: string } | null }> {
  eq(column: string, value: unknown): RowUpdate;
  in(column: string, values: readonly unknown[]): RowUpdate;
}

/** The part of a database client pinned to one code that this needs. */
export interface CodeClient {
  from(table: string): { select(columns: string): RowQuery; update(values: Record<string, unknown>): RowUpdate };
  rpc(fn: string, args: Record<string, unknown>): PromiseLike<RpcResult>;
}

export interface MoveDeviceRowsOptions {
  clientFor(code: string): CodeClient;
  deviceId: string;
  /** Extra arguments the move procedure needs to know this device (its secret). */
  deviceProof?: Record<string, unknown>;
  newCode: string;
  /** The code this device held before, when the page still has it. */
  oldCode: string | null;
  /** Completions of the old code whose row write is still owed: task id → time of the completion. */
  owedDeletions?: Record<string, number>;
  log: Logger;
}

const PAGE = 1000;

interface EncryptedRow {
  client_id: string;
  text_encrypted: string | null;
}

async function readOldRows(client: CodeClient, code: string, deviceId: string): Promise<EncryptedRow[]> {
  const rows: EncryptedRow[] = [];
  for (let from = 0; ; from += PAGE) {
    const { data, error } = await client
      .from("Q7_tasks")
      .select("client_id,text_encrypted")
      .eq("sync_code", code)
      .eq("device_id", deviceId)
      .eq("deleted", false)
      .order("client_id", { ascending: true })
      .range(from, from + PAGE - 1);
    if (error) throw new Error(error.message ?? "reading the previous rows failed");
    const page = Array.isArray(data) ? (data as EncryptedRow[]) : [];
    rows.push(...page.filter((row) => typeof row?.client_id === "string"));
    if (page.length < PAGE) return rows;
  }
}

/** Texts of the old code's rows, encrypted under the new code; rows that cannot be read again are left out. */
async function reencrypt(rows: EncryptedRow[], oldCode: string, newCode: string): Promise<Record<string, string>> {
  const encrypted = rows.filter((row) => isEncryptedValue(row.text_encrypted));
  if (encrypted.length === 0) return {};
  const key = await deriveKey(oldCode);
  const out: Record<string, string> = {};
  await Promise.all(
    encrypted.map(async (row) => {
      const value = row.text_encrypted as string;
      const plain = await decryptWithKey(value, key);
      if (!plain || plain === value) return;
      const again = await encryptText(plain, newCode);
      if (again) out[row.client_id] = again;
    }),
  );
  return out;
}

/**
 * Moves this device's live rows to the new code and resolves with the client
 * ids that moved. Any failure is logged and moves nothing more.
 */
export async function moveDeviceRowsToCode(options: MoveDeviceRowsOptions): Promise<Set<string>> {
  const { clientFor, deviceId, newCode, oldCode, log } = options;
  try {
    let texts: Record<string, string> = {};
    // Owed completions are written first, so their still-live rows stay behind; one
    // whose row moved all the same is written under the new code once it has moved.
    const owed = options.owedDeletions ?? {};
    if (oldCode && oldCode !== newCode) {
      await writeOwedDeletions(clientFor(oldCode), oldCode, owed, log);
      texts = await reencrypt(await readOldRows(clientFor(oldCode), oldCode, deviceId), oldCode, newCode);
    }
    const { data, error } = await clientFor(newCode).rpc("move_device_tasks_to_sync_code", {
      p_device_id: deviceId,
      p_new_sync_code: newCode,
      p_old_sync_code: oldCode && oldCode !== newCode ? oldCode : null,
      p_texts: texts,
      ...options.deviceProof,
    });
    if (error) throw new Error(error.message ?? "the move was refused");
    const movedIds = Array.isArray(data) ? data.filter((id): id is string => typeof id === "string") : [];
    const stillOwed = Object.fromEntries(Object.entries(owed).filter(([id]) => movedIds.includes(id)));
    const failed = await writeOwedDeletions(clientFor(newCode), newCode, stillOwed, log);
    if (Object.keys(failed).length > 0) log.error("❌ Failed to update tasks:", `${Object.keys(failed).length} completed task(s) moved undeleted`);
    // A completed task's row is no task of the new code, whatever became of it.
    const moved = movedIds.filter((id) => !(id in stillOwed));
    log.log(`✅ Moved ${moved.length} task row(s) to the new sync code`);
    await releaseLists(clientFor(newCode), newCode, moved, log);
    return new Set(moved);
  } catch (error) {
    log.error("❌ Failed to update tasks:", error instanceof Error ? error.message : String(error));
    return new Set();
  }
}

/** Soft-deletes the rows of owed completions of a code; answers those that could not be written. */
async function writeOwedDeletions(client: CodeClient, code: string, owed: Record<string, number>, log: Logger): Promise<Record<string, number>> {
  const failed: Record<string, number> = {};
  for (const [id, at] of Object.entries(owed)) {
    try {
      const stamp = new Date(at).toISOString();
      const { error } = await client
        .from("Q7_tasks")
        .update({ deleted: true, deleted_at: stamp, updated_at: stamp, completed_at: new Date().toISOString() })
        .eq("sync_code", code)
        .eq("client_id", id);
      if (error) throw new Error(error.message ?? "the deletion was refused");
    } catch (error) {
      log.error("Error deleting task permanently:", error instanceof Error ? error.message : String(error));
      failed[id] = at;
    }
  }
  return failed;
}

/**
 * The old code's lists do not follow it: moved rows give up their list, so
 * the new code's page puts them into its default list instead of hiding them
 * under a list it does not have.
 */
async function releaseLists(client: CodeClient, code: string, moved: string[], log: Logger): Promise<void> {
  for (let i = 0; i < moved.length; i += 200) {
    const { error } = await client
      .from("Q7_tasks")
      .update({ list_id: null })
      .eq("sync_code", code)
      .in("client_id", moved.slice(i, i + 200));
    if (error) log.error("❌ Failed to update tasks:", error.message ?? "the list reset was refused");
  }
}

function randomBase36(length: number): string {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => (byte % 36).toString(36)).join("");
}

/**
 * The tasks in memory as they go on under the new code, without a list (the
 * new code's page gives them its default one): a task whose row moved keeps
 * its id; every other one waits for upload, and one that had a row elsewhere
 * gets a new id, so its upload makes a row of the new code.
 */
export function tasksForNewCode(tasks: readonly Task[], moved: ReadonlySet<string>, now: number): Task[] {
  return tasks.map((source) => {
    // No list of the old code (or of this page alone) exists under the new one.
    const task: Task = { ...source };
    delete task.list_id;
    if (moved.has(task.id)) return task;
    if (task.lastSyncedAt === undefined || task.lastSyncedAt === null) return { ...task, isDirty: true };
    const next: Task = { ...task, id: `task_${now}_${randomBase36(9)}`, isDirty: true, updatedAt: now };
    delete next.lastSyncedAt;
    return next;
  });
}
