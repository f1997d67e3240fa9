import { describe, expect, it } from "vitest";
import type { Active, Over } from "@dnd-kit/core";
import { taskDragAnnouncements } from "./dragAnnouncements";
import { makeTask } from "./testing";

const tasks = [makeTask({ id: "t1", text: "buy  milk\n" }), makeTask({ id: "t2", text: "x".repeat(80) })];
const spoken = taskDragAnnouncements(
  () => tasks,
  (id) => (id === "L2" ? "Work" : "?"),
);
const active = (id: string) => ({ id }) as unknown as Active;
const over = (id: string) => ({ id }) as unknown as Over;

describe("drag announcements", () => {
  it.each([
    ["start", spoken.onDragStart({ active: active("t1") }), 'Picked up task "buy milk".'],
    ["over a task", spoken.onDragOver?.({ active: active("t1"), over: over("t2") }), `Task "buy milk" is over task "${"x".repeat(60)}…".`],
    ["over an empty list", spoken.onDragOver?.({ active: active("t1"), over: over("empty-list-L2") }), 'Task "buy milk" is over the empty list Work.'],
    ["over its own place", spoken.onDragOver?.({ active: active("t1"), over: over("t1") }), undefined],
    ["dropped in its own place", spoken.onDragEnd({ active: active("t1"), over: over("t1") }), 'Task "buy milk" was dropped back in its place.'],
    ["over nothing", spoken.onDragOver?.({ active: active("t1"), over: null }), 'Task "buy milk" is no longer over a drop place.'],
    ["dropped", spoken.onDragEnd({ active: active("t1"), over: over("t2") }), `Task "buy milk" was dropped over task "${"x".repeat(60)}…".`],
    ["cancelled", spoken.onDragCancel({ active: active("t1"), over: null }), 'Dragging was cancelled. Task "buy milk" was put back.'],
    ["a task gone meanwhile", spoken.onDragStart({ active: active("gone") }), "Picked up a task."],
  ])("%s", (_name, said, expected) => {
    expect(said).toBe(expected);
  });
});
