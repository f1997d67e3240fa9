// What a screen reader hears while a task is dragged: the tasks by their texts,
// not by their ids.
import type { Announcements, UniqueIdentifier } from "@dnd-kit/core";
import { EMPTY_LIST_PREFIX } from "./order";
import type { Task } from "./types";

const SPOKEN_MAX = 60;

function spoken(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return `"${flat.length > SPOKEN_MAX ? `${flat.slice(0, SPOKEN_MAX)}…` : flat}"`;
}

/**
 * Announcements for the drag contexts of the list. `tasks` and `listName` are
 * read when a drag event happens, so they may change between renders.
 */
export function taskDragAnnouncements(tasks: () => readonly Task[], listName: (id: string) => string): Announcements {
  const name = (id: UniqueIdentifier): string => {
    const key = String(id);
    if (key.startsWith(EMPTY_LIST_PREFIX)) return `the empty list ${listName(key.slice(EMPTY_LIST_PREFIX.length))}`;
    const task = tasks().find((item) => item.id === key);
    return task ? `task ${spoken(task.text)}` : "a task";
  };
  return {
    onDragStart: ({ active }) => `Picked up ${name(active.id)}.`,
    // Over its own place (as every drag starts) says nothing, so the pick-up is heard.
    onDragOver: ({ active, over }) => {
      if (over?.id === active.id) return undefined;
      return over ? `${capital(name(active.id))} is over ${name(over.id)}.` : `${capital(name(active.id))} is no longer over a drop place.`;
    },
    onDragEnd: ({ active, over }) => {
      if (over?.id === active.id) return `${capital(name(active.id))} was dropped back in its place.`;
      return over ? `${capital(name(active.id))} was dropped over ${name(over.id)}.` : `${capital(name(active.id))} was dropped.`;
    },
    onDragCancel: ({ active }) => `Dragging was cancelled. ${capital(name(active.id))} was put back.`,
  };
}

function capital(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
