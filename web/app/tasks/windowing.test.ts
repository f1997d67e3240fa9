import { describe, expect, it } from "vitest";
import type { VirtualItem } from "@tanstack/react-virtual";
import { windowSections } from "./windowing";

const item = (index: number, start: number, size = 10): VirtualItem => ({ index, start, size, end: start + size, key: index, lane: 0 });
const sectionOf = (index: number) => (index < 5 ? "A" : "B");
const describeParts = (result: ReturnType<typeof windowSections<string>>) => ({
  sections: result.sections.map(({ section, parts }) => [
    section,
    parts.map((part) => (part.kind === "gap" ? `gap ${part.size}` : part.item.index)),
  ]),
  end: result.end,
});

describe("window sections", () => {
  it.each([
    ["the top of the list", [item(0, 0), item(1, 10), item(2, 20)], 100, { sections: [["A", [0, 1, 2]]], end: 70 }],
    ["the middle, across two sections", [item(3, 30), item(4, 40), item(5, 50)], 100, { sections: [["A", ["gap 30", 3, 4]], ["B", [5]]], end: 40 }],
    [
      "a kept row far below the view",
      [item(0, 0), item(1, 10), item(8, 80)],
      100,
      { sections: [["A", [0, 1]], ["B", ["gap 60", 8]]], end: 10 },
    ],
    ["a kept row inside the view's section", [item(1, 10), item(3, 30)], 40, { sections: [["A", ["gap 10", 1, "gap 10", 3]]], end: 0 }],
    ["nothing rendered", [], 50, { sections: [], end: 50 }],
  ])("%s", (_name, items, total, expected) => {
    expect(describeParts(windowSections(items, total, sectionOf))).toEqual(expected);
  });
});
