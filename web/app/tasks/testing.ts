import type { DbResult, ReorderArgs, RowScope, TaskOrderRow, TaskRowWriter } from "./rows";
import type { KeyValueStorage } from "./storage";
import type { Logger, Task, TaskList } from "./types";

/** In-memory local storage. */
export class MemoryStorage implements KeyValueStorage {
  readonly map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.has(key) ? (this.map.get(key) as string) : null;
  }
  setItem(key: string, value: string): void {
    this.map.set(key, String(value));
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  json(key: string): unknown {
    const raw = this.getItem(key);
    return raw === null ? null : JSON.parse(raw);
  }
}

export type RowCall =
  | { kind: "updateTask"; taskId: string; scope: RowScope; fields: Record<string, unknown> }
  | { kind: "reorder"; args: ReorderArgs }
  | { kind: "fetchOrder"; syncCode: string }
  | { kind: "upsertList"; row: Record<string, unknown> }
  | { kind: "updateList"; listId: string; fields: Record<string, unknown> };

type Reply<T = unknown> = DbResult<T> | Error;

/** A database that records each call and answers from queues (default: success). */
export class FakeRows implements TaskRowWriter {
  calls: RowCall[] = [];
  updateReplies: Reply[] = [];
  reorderReplies: Reply[] = [];
  orderRows: TaskOrderRow[] = [];
  orderError: DbResult["error"] = null;
  upsertReplies: Reply[] = [];
  updateListReplies: Reply[] = [];
  /** When set, updateTask waits for this promise before answering. */
  gate: Promise<void> | null = null;

  private answer<T>(queue: Reply[], fallback: DbResult<T>): Promise<DbResult<T>> {
    const reply = queue.shift();
    if (reply instanceof Error) return Promise.reject(reply);
    return Promise.resolve((reply as DbResult<T>) ?? fallback);
  }

  async updateTask(taskId: string, scope: RowScope, fields: Record<string, unknown>) {
    this.calls.push({ kind: "updateTask", taskId, scope, fields });
    if (this.gate) await this.gate;
    return this.answer(this.updateReplies, { data: null, error: null });
  }
  reorderTasksGuarded(args: ReorderArgs) {
    this.calls.push({ kind: "reorder", args });
    return this.answer(this.reorderReplies, { data: true, error: null });
  }
  async fetchTaskOrder(syncCode: string): Promise<DbResult<TaskOrderRow[]>> {
    this.calls.push({ kind: "fetchOrder", syncCode });
    return { data: this.orderError ? null : this.orderRows, error: this.orderError };
  }
  upsertTaskList(row: Record<string, unknown>) {
    this.calls.push({ kind: "upsertList", row });
    return this.answer(this.upsertReplies, { data: null, error: null });
  }
  updateTaskList(listId: string, fields: Record<string, unknown>) {
    this.calls.push({ kind: "updateList", listId, fields });
    return this.answer(this.updateListReplies, { data: null, error: null });
  }
  of<K extends RowCall["kind"]>(kind: K): Extract<RowCall, { kind: K }>[] {
    return this.calls.filter((call) => call.kind === kind) as Extract<RowCall, { kind: K }>[];
  }
}

export const quietLog = (): Logger & { lines: string[] } => {
  const lines: string[] = [];
  const push = (...args: unknown[]) => void lines.push(args.map(String).join(" "));
  return { lines, log: push, warn: push, error: push };
};

let counter = 0;
export function makeTask(partial: Partial<Task> = {}): Task {
  counter += 1;
  return {
    id: partial.id ?? `task_${1000 + counter}_abcdefghi`,
    text: `task ${counter}`,
    createdAt: 1000 + counter,
    updatedAt: 1000 + counter,
    textUpdatedAt: 1000 + counter,
    isPinned: false,
    sort_order: 0,
    list_id: "L1",
    isDirty: false,
    ...partial,
  };
}

export function makeList(partial: Partial<TaskList> & { id: string }): TaskList {
  return {
    sync_code: "",
    name: partial.id,
    color: "#114B5F",
    position: 0,
    is_default: false,
    deleted: false,
    created_at: "2026-01-01T00:00:00.000Z",
    updated_at: "2026-01-01T00:00:00.000Z",
    isDirty: false,
    ...partial,
  };
}
