import { describe, expect, it, vi } from "vitest";
import { getClientRect, type ClientRect } from "@dnd-kit/core";
import { taskKeyboardCoordinates } from "./dragParts";

// Three rows of one zone, 36 px apart; the middle one is picked up.
function rows() {
  const containers = [0, 1, 2].map((index) => {
    const node = document.createElement("div");
    document.body.append(node);
    const top = index * 36;
    const rect = { x: 0, y: top, left: 0, top, width: 300, height: 36, right: 300, bottom: top + 36, toJSON: () => ({}) };
    const measure = vi.spyOn(node, "getBoundingClientRect").mockReturnValue(rect as DOMRect);
    return {
      id: `t${index}`,
      key: `t${index}`,
      disabled: false,
      node: { current: node },
      rect: { current: null },
      data: { current: { sortable: { containerId: "unpinned", index, items: ["t0", "t1", "t2"] } } },
      measure,
    };
  });
  const map = new Map(containers.map((container) => [container.id, container]));
  const droppableContainers = Object.assign(map, { getEnabled: () => containers });
  const measuredRects = new Map<string, ClientRect>(containers.map((container) => [container.id, getClientRect(container.node.current)]));
  for (const container of containers) container.measure.mockClear();
  return { containers, droppableContainers, measuredRects };
}

function argsFor(measured: boolean) {
  const { containers, droppableContainers, measuredRects } = rows();
  const context = {
    active: { id: "t1", data: { current: containers[1].data.current }, rect: { current: { initial: null, translated: null } } },
    activeNode: containers[1].node.current,
    collisionRect: measured ? (measuredRects.get("t1") ?? null) : null,
    droppableRects: measured ? measuredRects : new Map(),
    droppableContainers,
    over: null,
    scrollableAncestors: [],
    scrollAdjustedTranslate: null,
  };
  const args = { active: "t1", currentCoordinates: { x: 0, y: 36 }, context } as unknown as Parameters<typeof taskKeyboardCoordinates>[1];
  return { args, containers };
}

describe("keyboard moves among the rows", () => {
  it.each(["ArrowDown", "ArrowUp"])("%s right after the pick-up, before the rows are measured, goes where it goes once they are", (code) => {
    const ready = argsFor(true);
    const expected = taskKeyboardCoordinates(new KeyboardEvent("keydown", { code }), ready.args);
    expect(expected).toBeDefined();
    expect(ready.containers.every((container) => container.measure.mock.calls.length === 0)).toBe(true);
    const early = argsFor(false);
    expect(taskKeyboardCoordinates(new KeyboardEvent("keydown", { code }), early.args)).toEqual(expected);
  });
});
