// The merge of a sync: the page's tasks at that moment with the code's rows,
// with fixed tie-breaks, then the page's sort.
import type { Task } from "@/app/tasks/types";
import { remoteTime, taskFromRow, textForDirty, type TaskRow } from "./taskRows";

export interface MergeInput {
  local: readonly Task[];
  /** The second fetch, decrypted; deleted rows included. */
  rows: readonly TaskRow[];
  recentlyDeletedIds: ReadonlySet<string>;
  pendingOperationIds: ReadonlySet<string>;
  /** Tasks whose upload in this sync succeeded. */
  uploadedIds: ReadonlySet<string>;
  now: number;
}

/** True when the local task and the row differ in nothing the user sees but the order. */
export function onlyOrderDiffers(local: Task, row: TaskRow): boolean {
  return local.text === row.text && (local.list_id ?? null) === (row.list_id ?? null) && local.isPinned === (row.is_pinned === true);
}

/**
 * The merge's order. Two tasks added on two devices between syncs can share an
 * order (each went on top of the same list): the newer one is on top.
 */
function compareMerged(a: Task, b: Task): number {
  if (a.isPinned !== b.isPinned) return a.isPinned ? -1 : 1;
  if (a.isPinned) return (a.pinOrder ?? 0) - (b.pinOrder ?? 0);
  return (a.sort_order ?? 0) - (b.sort_order ?? 0) || b.createdAt - a.createdAt;
}

export function sortTasks(tasks: Task[]): Task[] {
  return tasks
    .map((task, index) => ({ task, index }))
    .sort((a, b) => compareMerged(a.task, b.task) || a.index - b.index)
    .map((entry) => entry.task);
}

/** The sequence with a task from elsewhere put where the merge would place it (a new task on top, not at the end). */
export function placeInOrder(tasks: readonly Task[], task: Task): Task[] {
  const at = tasks.findIndex((other) => compareMerged(task, other) < 0);
  return at < 0 ? [...tasks, task] : [...tasks.slice(0, at), task, ...tasks.slice(at)];
}

export function mergeTasks(input: MergeInput): Task[] {
  const { local, rows, recentlyDeletedIds, pendingOperationIds, uploadedIds, now } = input;
  const live = rows.filter((row) => row.deleted !== true && !recentlyDeletedIds.has(row.client_id));
  const base = Math.max(0, ...live.map((row) => row.sort_order ?? 0));
  const localById = new Map(local.map((task) => [task.id, task]));
  const merged: Task[] = [];
  const taken = new Set<string>();
  for (const row of live) {
    if (taken.has(row.client_id)) continue;
    taken.add(row.client_id);
    const mine = localById.get(row.client_id);
    const remote = remoteTime(row);
    const rowOrder = row.sort_order ?? null;
    const localOrder = mine?.sort_order ?? null;
    if (mine && localOrder !== rowOrder) {
      // Order changed elsewhere: always taken. Other unsent changes here stay dirty.
      const next: Task = {
        ...mine,
        sort_order: rowOrder ?? base + 1000,
        isDirty: mine.isDirty && !uploadedIds.has(mine.id) && !onlyOrderDiffers(mine, row),
        updatedAt: remote,
      };
      if (mine.isPinned && row.is_pinned === true && row.pin_order !== null && row.pin_order !== undefined && mine.pinOrder !== row.pin_order) {
        next.pinOrder = row.pin_order;
      }
      merged.push(next);
    } else if (mine && pendingOperationIds.has(mine.id)) {
      merged.push(mine);
    } else if (mine && (mine.isDirty || (mine.updatedAt ?? 0) > remote)) {
      merged.push({ ...mine, ...textForDirty(mine, row) });
    } else {
      merged.push(taskFromRow(row, { now, sortOrder: rowOrder ?? base + 1000 }));
    }
  }
  const fetched = new Set(rows.map((row) => row.client_id));
  for (const task of local) {
    if (!fetched.has(task.id) && !recentlyDeletedIds.has(task.id)) merged.push(task);
  }
  return sortTasks(merged);
}
