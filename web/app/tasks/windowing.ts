"use client";
// The task area renders only the items near the visible part of its scroller.
// Items stay in normal flow (so drag transforms and CSS keep working); blank
// spacers stand in for the items that are not rendered.
import * as React from "react";
import {
  defaultRangeExtractor,
  observeElementRect,
  useVirtualizer,
  type Range,
  type VirtualItem,
  type Virtualizer,
} from "@tanstack/react-virtual";
import { afterNextFrame } from "@/lib/frames";

/** Rendered beyond each edge of the view, so keyboard and drag always find the next item mounted. */
const OVERSCAN = 8;
/** Beyond each edge in the list's first frame, which draws little more than the view. */
const FIRST_FRAME_OVERSCAN = 1;
/** The view assumed until the scroller has a size (no layout yet, or a hidden window). */
const INITIAL_RECT = { width: 400, height: 800 };
/** No item is drawn smaller than this: how many can fit in the view. */
export const SMALLEST_ITEM = 28;

/**
 * False until the list's first frame with items has been painted and the next
 * one has come, then true for good. The rows beyond the view, which only a drag
 * or a keyboard move reaches, wait for it: the first frame draws little more
 * than the rows in view.
 */
export function usePaintedOnce(hasItems: boolean): boolean {
  const [painted, setPainted] = React.useState(false);
  React.useEffect(() => {
    if (painted || !hasItems) return;
    let live = true;
    afterNextFrame(() =>
      afterNextFrame(() => {
        if (live) setPainted(true);
      }),
    );
    return () => {
      live = false;
    };
  }, [painted, hasItems]);
  return painted;
}

export interface ListWindowOptions {
  count: number;
  scroller: HTMLElement | null;
  keyAt: (index: number) => string;
  estimateAt: (index: number) => number;
  /** Indexes rendered wherever the view is (the dragged row, the row being edited). */
  keep: readonly number[];
  /**
   * False for the list's first frame: the rows in view and one beyond each edge,
   * placed among only as many items as can fit in the view (the rest follow a
   * frame later), so the first frame's work does not grow with the list.
   */
  overscan?: boolean;
}

/** What the list draws: the virtualizer's items and size, for the whole list or its first frame's part. */
export interface ListWindow {
  getVirtualItems(): VirtualItem[];
  getTotalSize(): number;
  measureElement: Virtualizer<HTMLElement, Element>["measureElement"];
}

// A zero size means no layout (a hidden window, a test DOM): keep the last real one.
function observeShownRect(
  instance: Virtualizer<HTMLElement, Element>,
  callback: (rect: { width: number; height: number }) => void,
) {
  return observeElementRect(instance, (rect) => {
    if (rect.height > 0) callback(rect);
  });
}

export function useListWindow({ count, scroller, keyAt, estimateAt, keep, overscan = true }: ListWindowOptions): ListWindow {
  const keepKey = keep.join(",");
  // The first frame lays out only the items that can be in view (and any kept one).
  // The page's height bounds the view without asking for a layout.
  const viewHeight = typeof window !== "undefined" && window.innerHeight > 0 ? window.innerHeight : INITIAL_RECT.height;
  const placed = overscan
    ? count
    : Math.min(count, Math.max(Math.ceil(viewHeight / SMALLEST_ITEM) + 2 * FIRST_FRAME_OVERSCAN, ...keep.map((index) => index + 1)));
  const rangeExtractor = React.useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      const extra = keepKey === "" ? [] : keepKey.split(",").map(Number);
      const missing = extra.filter((index) => index >= 0 && index < range.count && !shown.includes(index));
      return missing.length === 0 ? shown : [...shown, ...missing].sort((a, b) => a - b);
    },
    [keepKey],
  );
  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count: placed,
    getScrollElement: () => scroller,
    estimateSize: estimateAt,
    getItemKey: keyAt,
    overscan: overscan ? OVERSCAN : FIRST_FRAME_OVERSCAN,
    rangeExtractor,
    initialRect: INITIAL_RECT,
    observeElementRect: observeShownRect,
    useFlushSync: false,
  });
  // The virtualizer reads the scroller's size in its first effect, after the rows'
  // first commit; a scroller already laid out gives the real view now, so the rows
  // drawn first are the ones that stay.
  if (scroller !== null && virtualizer.scrollElement !== scroller) {
    const rect = { width: scroller.clientWidth, height: scroller.clientHeight };
    if (rect.height > 0) virtualizer.scrollRect = rect;
  }
  const measureElement = virtualizer.measureElement;
  return {
    getVirtualItems: () => virtualizer.getVirtualItems(),
    getTotalSize: () => {
      // The items not placed yet keep their room, so the list's height is already right.
      let rest = 0;
      for (let index = placed; index < count; index += 1) rest += estimateAt(index);
      return virtualizer.getTotalSize() + rest;
    },
    measureElement,
  };
}

export type WindowPart = { kind: "gap"; key: string; size: number } | { kind: "item"; item: VirtualItem };

export interface WindowSection<S> {
  section: S;
  parts: WindowPart[];
}

/**
 * Sorts the rendered items into their sections (each section once, so its
 * rows keep their elements while the view moves) with a gap wherever items
 * are left out; `end` is the room left after the last rendered item.
 */
export function windowSections<S>(
  items: readonly VirtualItem[],
  totalSize: number,
  sectionOf: (index: number) => S,
): { sections: WindowSection<S>[]; end: number } {
  const sections: WindowSection<S>[] = [];
  let cursor = 0;
  let open: WindowSection<S> | null = null;
  for (const item of items) {
    const section = sectionOf(item.index);
    if (!open || open.section !== section) {
      open = { section, parts: [] };
      sections.push(open);
    }
    if (item.start > cursor) open.parts.push({ kind: "gap", key: `gap-${item.index}`, size: item.start - cursor });
    open.parts.push({ kind: "item", item });
    cursor = Math.max(cursor, item.end);
  }
  return { sections, end: Math.max(0, totalSize - cursor) };
}
