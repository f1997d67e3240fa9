import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import type { VirtualItem } from "@tanstack/react-virtual";
import { useListWindow, usePaintedOnce, windowSections } from "./windowing";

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

describe("list window", () => {
  // A scroller laid out at `height` px (jsdom lays nothing out).
  const scrollerOf = (height: number) => {
    const element = document.createElement("div");
    Object.defineProperty(element, "clientHeight", { configurable: true, value: height });
    Object.defineProperty(element, "clientWidth", { configurable: true, value: 300 });
    document.body.append(element);
    return element;
  };
  const rowsPerRender = (scroller: HTMLElement | null, overscan = true) => {
    const rendered: number[] = [];
    renderHook(() => {
      const list = useListWindow({ count: 1000, scroller, keyAt: String, estimateAt: () => 40, keep: [], overscan });
      rendered.push(list.getVirtualItems().length);
    });
    return rendered;
  };

  it.each([
    // 10 rows in view and 8 below it from the first render on: no second pass with other rows.
    ["a laid-out scroller", 400, 18],
    // No layout (a hidden window): the assumed 800 px view until the scroller has a size.
    ["a scroller with no size", 0, 28],
    // The list's first frame: one row beyond the view.
    ["a laid-out scroller, in the list's first frame", 400, 11, false],
  ])("first draws the rows that fit %s", (_name, height, rows, overscan = true) => {
    const rendered = rowsPerRender(scrollerOf(height), overscan);
    expect(rendered[0]).toBe(rows);
    expect(new Set(rendered)).toEqual(new Set([rows]));
  });
});

describe("list window in the list's first frame", () => {
  const scroller = () => {
    const element = document.createElement("div");
    Object.defineProperty(element, "clientHeight", { configurable: true, value: 400 });
    Object.defineProperty(element, "clientWidth", { configurable: true, value: 300 });
    document.body.append(element);
    return element;
  };
  const firstFrame = (keep: number[]) => {
    const { result } = renderHook(() =>
      useListWindow({
        count: 5000,
        scroller: scroller(),
        keyAt: String,
        estimateAt: (index) => (index % 2 === 0 ? 40 : 30),
        keep,
        overscan: false,
      }),
    );
    return { indexes: result.current.getVirtualItems().map((item) => item.index), total: result.current.getTotalSize() };
  };

  it("places only what fits the view, and the list's height already counts every item", () => {
    const { indexes, total } = firstFrame([]);
    expect(indexes[0]).toBe(0);
    expect(indexes.length).toBeLessThan(20);
    expect(total).toBe(2500 * 40 + 2500 * 30);
  });

  it("still draws a kept row far below the view", () => {
    const { indexes, total } = firstFrame([4321]);
    expect(indexes).toContain(4321);
    expect(indexes.length).toBeLessThan(21);
    expect(total).toBe(2500 * 40 + 2500 * 30);
  });
});

describe("painted once", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("turns true after the list's first frame and the next, and only once it has items", () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const frame = () => act(() => {
      frames.splice(0).forEach((callback) => callback(0));
      vi.advanceTimersByTime(0);
    });
    const { result, rerender } = renderHook(({ items }) => usePaintedOnce(items), { initialProps: { items: false } });
    frame();
    expect(result.current).toBe(false);
    rerender({ items: true });
    frame();
    expect(result.current).toBe(false);
    frame();
    expect(result.current).toBe(true);
    rerender({ items: false });
    expect(result.current).toBe(true);
  });
});
