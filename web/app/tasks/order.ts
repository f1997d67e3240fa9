import type { Task, TaskList } from "./types";

/** Display order: pinned zone first by rank, then unpinned by order (stable). */
export function sortTasksForDisplay(tasks: readonly Task[]): Task[] {
  return zonesInOrder(tasks) ?? tasks
    .map((task, index) => ({ task, index }))
    .sort((a, b) => compareForDisplay(a.task, b.task) || a.index - b.index)
    .map((entry) => entry.task);
}

/**
 * The display order without sorting when each zone is in order already (the
 * usual case: the sequence is kept in order and pinned tasks are few); null
 * when a sort is needed. A stable sort would give the very same order.
 */
function zonesInOrder(tasks: readonly Task[]): Task[] | null {
  const pinned: Task[] = [];
  const unpinned: Task[] = [];
  for (const task of tasks) {
    const zone = task.isPinned ? pinned : unpinned;
    const last = zone[zone.length - 1];
    // Without an order of its own a task falls back to its creation time, which is no total order with the rest.
    if (!task.isPinned && !hasSortOrder(task)) return null;
    if (last !== undefined && compareForDisplay(last, task) > 0) return null;
    zone.push(task);
  }
  return pinned.length === 0 ? unpinned : pinned.concat(unpinned);
}

function hasSortOrder(task: Task): boolean {
  return typeof task.sort_order === "number" && Number.isFinite(task.sort_order);
}

function compareForDisplay(a: Task, b: Task): number {
  if (a.isPinned && !b.isPinned) return -1;
  if (b.isPinned && !a.isPinned) return 1;
  if (a.isPinned) return (a.pinOrder ?? 0) - (b.pinOrder ?? 0);
  if (hasSortOrder(a) && hasSortOrder(b)) return a.sort_order - b.sort_order;
  return (b.createdAt ?? 0) - (a.createdAt ?? 0);
}

/** The order that puts a new task above every task of the sequence (0 for the first). */
export function topSortOrder(tasks: readonly Task[]): number {
  let lowest = Infinity;
  for (const task of tasks) if (hasSortOrder(task) && task.sort_order < lowest) lowest = task.sort_order;
  return lowest === Infinity ? 0 : lowest - 1;
}

/** Order used when a completed task is put back. */
export function sortForRestore(tasks: readonly Task[]): Task[] {
  const key = (task: Task) => (hasSortOrder(task) ? task.sort_order : task.createdAt);
  return tasks
    .map((task, index) => ({ task, index }))
    .sort((x, y) => {
      const a = x.task;
      const b = y.task;
      if (a.isPinned !== b.isPinned) return a.isPinned ? -1 : 1;
      const diff = a.isPinned ? (a.pinOrder ?? 0) - (b.pinOrder ?? 0) : key(a) - key(b);
      return diff || x.index - y.index;
    })
    .map((entry) => entry.task);
}

/** The expected database order: unpinned tasks of every list. */
export function reorderChecksum(tasks: readonly Task[]): string {
  return tasks
    .filter((task) => !task.isPinned)
    .slice()
    .sort(
      (a, b) =>
        (a.sort_order ?? 0) - (b.sort_order ?? 0) ||
        (b.updatedAt ?? 0) - (a.updatedAt ?? 0) ||
        (a.createdAt ?? 0) - (b.createdAt ?? 0) ||
        a.id.localeCompare(b.id),
    )
    .map((task) => task.id)
    .join(",");
}

export const EMPTY_LIST_PREFIX = "empty-list-";

export interface DropTarget {
  id: string;
  data?: { type?: string; listId?: string } | null;
}

export type DropResult =
  | { kind: "none" }
  | { kind: "move"; taskId: string; listId: string }
  | { kind: "reorder"; tasks: Task[] };

function listOf(task: Task): string {
  return typeof task.list_id === "string" ? task.list_id : "";
}

/** What a finished drag does, from the shown tasks and the drop target. */
export function resolveDrop(
  activeId: string,
  over: DropTarget | null,
  tasks: readonly Task[],
  groupByList: boolean,
): DropResult {
  if (!over) return { kind: "none" };
  const dragged = tasks.find((task) => task.id === activeId);
  if (!dragged) return { kind: "none" };

  const emptyListId =
    over.data?.type === "empty-list"
      ? over.data.listId
      : over.id.startsWith(EMPTY_LIST_PREFIX)
        ? over.id.slice(EMPTY_LIST_PREFIX.length)
        : undefined;
  if (emptyListId !== undefined) {
    return dragged.list_id !== emptyListId ? { kind: "move", taskId: dragged.id, listId: emptyListId } : { kind: "none" };
  }

  const target = tasks.find((task) => task.id === over.id);
  if (!target || target.id === dragged.id) return { kind: "none" };
  if (groupByList && listOf(target) !== listOf(dragged)) {
    return { kind: "move", taskId: dragged.id, listId: listOf(target) };
  }
  if (target.isPinned !== dragged.isPinned) return { kind: "none" };

  const ordered = sortTasksForDisplay(tasks);
  const pinned = ordered.filter((task) => task.isPinned);
  const unpinned = ordered.filter((task) => !task.isPinned);
  const zone = dragged.isPinned ? pinned : unpinned;
  const from = zone.findIndex((task) => task.id === dragged.id);
  const to = zone.findIndex((task) => task.id === target.id);
  zone.splice(from, 1);
  zone.splice(to, 0, dragged);
  return {
    kind: "reorder",
    tasks: [
      // Unchanged tasks keep their records, so their rows need not render again.
      ...pinned.map((task, index) => (task.pinOrder === index ? task : { ...task, pinOrder: index })),
      ...unpinned.map((task, index) => (task.sort_order === index ? task : { ...task, sort_order: index })),
    ],
  };
}

export function sortListsByPosition(lists: readonly TaskList[]): TaskList[] {
  return lists
    .map((list, index) => ({ list, index }))
    .sort((a, b) => (a.list.position ?? 0) - (b.list.position ?? 0) || a.index - b.index)
    .map((entry) => entry.list);
}

/** The list a task goes to when none is chosen: the one at the lowest position, here as in the database. */
export function defaultList(lists: readonly TaskList[]): TaskList | undefined {
  return sortListsByPosition(lists)[0];
}

export interface TaskGroup {
  key: string;
  listId: string | null;
  label: string;
  tasks: Task[];
}

/** Groups of the grouped view, in list position order, then tasks without a list. */
export function groupTasksByList(
  tasks: readonly Task[],
  lists: readonly TaskList[],
  showEmptyLists: boolean,
  getListName: (id: string) => string,
  defaultListLabel: string,
): TaskGroup[] {
  const ordered = sortTasksForDisplay(tasks);
  const byList = new Map<string, Task[]>();
  const noList: Task[] = [];
  for (const task of ordered) {
    if (!("list_id" in task) || task.list_id === undefined) {
      noList.push(task);
      continue;
    }
    if (typeof task.list_id !== "string" || task.list_id === "") continue;
    const bucket = byList.get(task.list_id);
    if (bucket) bucket.push(task);
    else byList.set(task.list_id, [task]);
  }
  const groups: TaskGroup[] = [];
  for (const list of sortListsByPosition(lists)) {
    const listTasks = byList.get(list.id) ?? [];
    if (listTasks.length > 0 || showEmptyLists) {
      groups.push({ key: list.id, listId: list.id, label: getListName(list.id), tasks: listTasks });
    }
  }
  if (noList.length > 0) groups.push({ key: "__no_list__", listId: null, label: defaultListLabel, tasks: noList });
  return groups;
}
