import { describe, expect, it } from "vitest";
import { groupTasksByList, reorderChecksum, resolveDrop, sortTasksForDisplay, type DropResult } from "./order";
import { makeList, makeTask } from "./testing";
import type { Task } from "./types";

describe("sortTasksForDisplay", () => {
  it("puts pinned first by rank, then by order, newest first without order, stable on ties", () => {
    const tasks = [
      makeTask({ id: "u1", sort_order: 1 }),
      makeTask({ id: "u0b", sort_order: 0 }),
      makeTask({ id: "p2", isPinned: true, pinOrder: 2 }),
      makeTask({ id: "u0a", sort_order: 0 }),
      makeTask({ id: "p1", isPinned: true }),
    ];
    expect(sortTasksForDisplay(tasks).map((t) => t.id)).toEqual(["p1", "p2", "u0b", "u0a", "u1"]);
    const noOrder = [
      makeTask({ id: "old", createdAt: 1, sort_order: undefined as unknown as number }),
      makeTask({ id: "new", createdAt: 9, sort_order: undefined as unknown as number }),
    ];
    expect(sortTasksForDisplay(noOrder).map((t) => t.id)).toEqual(["new", "old"]);
  });

  it.each([
    ["an ordered sequence with pins among it", ["u0:0", "pB:p1", "u1:1", "pA:p2", "u2:2"], ["pB", "pA", "u0", "u1", "u2"]],
    ["pins out of rank", ["u0:0", "pA:p2", "u1:1", "pB:p1"], ["pB", "pA", "u0", "u1"]],
    ["an unpinned task out of order at the end", ["u0:0", "u1:1", "u3:3", "u2:2"], ["u0", "u1", "u2", "u3"]],
    ["equal orders, kept in sequence", ["b:1", "a:1", "c:0"], ["c", "b", "a"]],
  ])("orders %s like a full sort", (_name, specs, expected) => {
    const tasks = specs.map((spec) => {
      const [id, order] = spec.split(":");
      return order.startsWith("p")
        ? makeTask({ id, isPinned: true, pinOrder: Number(order.slice(1)) })
        : makeTask({ id, sort_order: Number(order) });
    });
    const result = sortTasksForDisplay(tasks);
    expect(result.map((t) => t.id)).toEqual(expected);
    // A new array: callers may change it without changing the sequence.
    expect(result).not.toBe(tasks);
  });

  it("builds the expected checksum from unpinned tasks of every list", () => {
    const tasks = [
      makeTask({ id: "b", sort_order: 1, updatedAt: 5 }),
      makeTask({ id: "a", sort_order: 1, updatedAt: 9 }),
      makeTask({ id: "p", isPinned: true }),
      makeTask({ id: "z", sort_order: 0, list_id: "other" }),
      makeTask({ id: "d", sort_order: 2, updatedAt: 1, createdAt: 2 }),
      makeTask({ id: "c", sort_order: 2, updatedAt: 1, createdAt: 2 }),
    ];
    expect(reorderChecksum(tasks)).toBe("z,a,b,c,d");
  });
});

describe("drop rules", () => {
  const shown: Task[] = [
    makeTask({ id: "p1", isPinned: true, pinOrder: 5, list_id: "L1" }),
    makeTask({ id: "p2", isPinned: true, pinOrder: 9, list_id: "L1" }),
    makeTask({ id: "u1", sort_order: 0, list_id: "L1" }),
    makeTask({ id: "u2", sort_order: 1, list_id: "L1" }),
    makeTask({ id: "u3", sort_order: 2, list_id: "L1" }),
    makeTask({ id: "o1", sort_order: 3, list_id: "L2" }),
  ];
  const withoutList = makeTask({ id: "n1", sort_order: 4 });
  delete withoutList.list_id;
  const shownWithNoList = [...shown, withoutList];
  const summary = (result: DropResult) =>
    result.kind === "reorder"
      ? result.tasks.map((t) => `${t.id}:${t.isPinned ? `p${t.pinOrder}` : t.sort_order}`).join(" ")
      : result;

  const cases: [string, string, { id: string; data?: { type: string; listId: string } } | null, boolean, unknown][] = [
    ["no target", "u1", null, false, { kind: "none" }],
    ["unknown dragged task", "gone", { id: "u1" }, false, { kind: "none" }],
    ["onto itself", "u2", { id: "u2" }, false, { kind: "none" }],
    ["pinned onto unpinned", "p1", { id: "u1" }, false, { kind: "none" }],
    ["empty list zone", "u1", { id: "empty-list-L3", data: { type: "empty-list", listId: "L3" } }, true, { kind: "move", taskId: "u1", listId: "L3" }],
    ["empty zone of its own list", "u1", { id: "empty-list-L1", data: { type: "empty-list", listId: "L1" } }, true, { kind: "none" }],
    ["task of another list, grouped", "u1", { id: "o1" }, true, { kind: "move", taskId: "u1", listId: "L2" }],
    ["task without a list, grouped", "u1", { id: "n1" }, true, { kind: "move", taskId: "u1", listId: "" }],
    ["third unpinned onto the first", "u3", { id: "u1" }, false, "p1:p0 p2:p1 u3:0 u1:1 u2:2 o1:3"],
    ["first pinned onto the second", "p1", { id: "p2" }, false, "p2:p0 p1:p1 u1:0 u2:1 u3:2 o1:3"],
    ["task of another list, not grouped", "u1", { id: "o1" }, false, "p1:p0 p2:p1 u2:0 u3:1 o1:2 u1:3"],
  ];
  it.each(cases)("%s", (_label, active, over, grouped, expected) => {
    const tasks = over?.id === "n1" ? shownWithNoList : shown;
    expect(summary(resolveDrop(active, over, tasks, grouped))).toEqual(expected);
  });
});

describe("grouped view", () => {
  const lists = [makeList({ id: "L2", name: "Work", position: 1 }), makeList({ id: "L1", name: "Home", position: 0 })];
  const name = (id: string) => lists.find((l) => l.id === id)?.name ?? "List";

  it("orders groups by position, adds the no-list group last and hides unknown lists", () => {
    const noField = makeTask({ id: "n" });
    delete noField.list_id;
    const tasks = [makeTask({ id: "w", list_id: "L2" }), noField, makeTask({ id: "x", list_id: "gone" }), makeTask({ id: "e", list_id: "" })];
    const groups = groupTasksByList(tasks, lists, true, name, "Home");
    expect(groups.map((g) => [g.label, g.tasks.map((t) => t.id)])).toEqual([
      ["Home", []],
      ["Work", ["w"]],
      ["Home", ["n"]],
    ]);
    expect(groupTasksByList(tasks, lists, false, name, "Home").map((g) => g.label)).toEqual(["Work", "Home"]);
  });

  it("is empty with no tasks and empty lists hidden", () => {
    expect(groupTasksByList([], lists, false, name, "Home")).toEqual([]);
    expect(groupTasksByList([], lists, true, name, "Home").map((g) => g.tasks.length)).toEqual([0, 0]);
  });
});
