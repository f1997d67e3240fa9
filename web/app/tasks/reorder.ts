import { reorderChecksum } from "./order";
import type { DbResult } from "./rows";
import type { StoreHost } from "./storeHost";
import type { Task } from "./types";

const REORDER_SHIELD_MS = 1_000;

/**
 * Applies an order the view hands over (a drag) to the tasks as they stand,
 * and writes it through the guarded order procedure; a pinned order that
 * cannot go that way goes up with the next upload.
 */
export async function reorderTasks(host: StoreHost, handed: Task[]): Promise<void> {
  host.track("task_reordered", { task_count: handed.length });
  host.touch();
  const old = host.state().tasks;
  const oldById = new Map(old.map((task) => [task.id, task]));
  const now = host.now();
  const pinChanged = new Set<string>();
  // The view's copies may be stale: only their order is applied, to the tasks as they stand now.
  const current = handed.flatMap((task): Task[] => {
    const live = oldById.get(task.id);
    if (!live) return [];
    if (live.isPinned !== task.isPinned) return [live];
    if (live.sort_order === task.sort_order && (!live.isPinned || live.pinOrder === task.pinOrder)) return [live];
    return [live.isPinned ? { ...live, sort_order: task.sort_order, pinOrder: task.pinOrder } : { ...live, sort_order: task.sort_order }];
  });
  const marked = current.map((task) => {
    const before = oldById.get(task.id);
    if (before === task) return task;
    if (before && task.isPinned && before.pinOrder !== task.pinOrder) pinChanged.add(task.id);
    if (before && before.sort_order !== task.sort_order) return { ...task, updatedAt: now, isDirty: true };
    return { ...task, updatedAt: before?.updatedAt ?? task.updatedAt, isDirty: before?.isDirty ?? task.isDirty };
  });
  const handedIds = new Set(marked.map((task) => task.id));
  let next: Task[];
  if (host.state().selectedListId === null) {
    next = [...marked, ...old.filter((task) => !handedIds.has(task.id))];
  } else {
    const queue = [...marked];
    next = old.map((task) => (handedIds.has(task.id) ? (queue.shift() ?? task) : task));
  }
  host.setTasks(next);
  host.saveDirty();
  host.saveTasks();

  const ordered = marked
    .filter((task) => !task.isPinned)
    .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0));
  const pinnedIds = marked
    .filter((task) => task.isPinned)
    .sort((a, b) => (a.pinOrder ?? 0) - (b.pinOrder ?? 0))
    .map((task) => task.id);
  const orderedIds = ordered.map((task) => task.id);
  const code = host.syncCode();
  const rows = host.rows();
  const anyDirty = marked.some((task) => task.isDirty);

  let applied = false;
  if (code && rows && anyDirty) {
    const call = (checksum: string): Promise<DbResult> =>
      rows.reorderTasksGuarded({
        p_sync_code: code,
        p_ordered_client_ids: orderedIds,
        p_pinned_client_ids: pinnedIds,
        p_expected_checksum: checksum,
      });
    try {
      const first = await call(reorderChecksum(old));
      if (first.error) {
        host.log.error("[Reorder RPC Guarded] ❌ Failed:", first.error);
      } else if (first.data === false) {
        host.log.warn("[Reorder RPC Guarded] Baseline stale. Reloading DB order and retrying once...");
        const fetched = await rows.fetchTaskOrder(code);
        if (fetched.error || !fetched.data) {
          host.log.error("[Reorder RPC Guarded] ❌ Retry failed:", fetched.error);
        } else {
          const checksum = fetched.data
            .filter((row) => row.is_pinned !== true && row.deleted !== true)
            .map((row) => row.client_id)
            .join(",");
          const second = await call(checksum);
          if (second.error || second.data === false) {
            host.log.error("[Reorder RPC Guarded] ❌ Retry failed:", second.error ?? second.data);
          } else {
            applied = true;
          }
        }
      } else {
        applied = true;
      }
    } catch (error) {
      host.log.error("[Reorder RPC Guarded] ❌ Exception:", error);
    }
    for (const id of orderedIds) {
      host.recentlyReorderedIds.add(id);
      setTimeout(() => host.recentlyReorderedIds.delete(id), REORDER_SHIELD_MS);
    }
  }

  if (applied) {
    // Clear only the marks this reorder set, and only where the order still stands.
    const sent = new Map(ordered.map((task) => [task.id, task.sort_order]));
    let cleaned = false;
    const after = host.state().tasks.map((task) => {
      const before = oldById.get(task.id);
      if (!sent.has(task.id) || before?.isDirty || !task.isDirty || task.sort_order !== sent.get(task.id)) return task;
      cleaned = true;
      return { ...task, isDirty: false };
    });
    if (cleaned) {
      host.setTasks(after);
      host.saveDirty();
    }
  } else if (pinChanged.size > 0) {
    // The pinned order has no other way to the database than an upload.
    const sentPin = new Map(marked.map((task) => [task.id, task.pinOrder]));
    let changed = false;
    const after = host.state().tasks.map((task) => {
      if (!pinChanged.has(task.id) || task.isDirty || task.pinOrder !== sentPin.get(task.id)) return task;
      changed = true;
      return { ...task, isDirty: true, updatedAt: now };
    });
    if (changed) {
      host.setTasks(after);
      host.saveDirty();
      host.saveTasks();
    }
  }
}
