import { FIRST_COLOR, newListId, nextPaletteColor } from "./palette";
import { sortListsByPosition } from "./order";
import { MAX_LIST_NAME, type TaskList } from "./types";

/** Pure edits of the list set made by the list manager; each returns the set to store, or null. */

export function recolorList(lists: readonly TaskList[], listId: string, nowIso: string): TaskList[] {
  return lists.map((list) => (list.id === listId ? { ...list, color: nextPaletteColor(list.color), updated_at: nowIso } : list));
}

export function renameList(
  lists: readonly TaskList[],
  listId: string,
  name: string,
  color: string,
  nowIso: string,
): TaskList[] | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  return lists.map((list) =>
    list.id === listId
      ? { ...list, name: trimmed.slice(0, MAX_LIST_NAME), color, updated_at: nowIso, isDirty: true }
      : list,
  );
}

export function createList(lists: readonly TaskList[], name: string, color: string, nowIso: string): TaskList[] | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  const list: TaskList = {
    id: newListId(),
    sync_code: "",
    name: trimmed.slice(0, MAX_LIST_NAME),
    color: color || FIRST_COLOR,
    // After the last one: positions may have gaps where lists were deleted, and a
    // save writes only the new list, so its position must not meet another's.
    position: Math.max(-1, ...lists.map((item) => item.position ?? 0)) + 1,
    created_at: nowIso,
    updated_at: nowIso,
    deleted: false,
    is_default: false,
    isDirty: true,
  };
  return [...lists, list];
}

export function moveList(lists: readonly TaskList[], fromId: string, toId: string, nowIso: string): TaskList[] | null {
  if (fromId === toId) return null;
  const ordered = sortListsByPosition(lists);
  const from = ordered.findIndex((list) => list.id === fromId);
  const to = ordered.findIndex((list) => list.id === toId);
  if (from < 0 || to < 0) return null;
  const [moved] = ordered.splice(from, 1);
  ordered.splice(to, 0, moved);
  return ordered.map((list, index) => ({ ...list, position: index, is_default: index === 0, updated_at: nowIso }));
}
