// Header and footer are the frameless window's drag regions: a press on an
// empty spot of them moves the window; controls keep their own clicks.
import type { MouseEvent as ReactMouseEvent } from "react";
import { errorText, isDesktopShell } from "@/app/shell/bridge";
import { startDragging } from "@/app/shell/windowOps";

/** Marks a drag region. */
export const DRAG_REGION_ATTR = "data-q7-drag-region";
/** Marks an element (and its subtree) that never starts a drag. */
export const NO_DRAG_ATTR = "data-no-drag";

const CONTROL_SELECTOR = [
  "a",
  "button",
  "input",
  "textarea",
  "select",
  "label",
  "summary",
  "[contenteditable]",
  '[role="button"]',
  '[role="combobox"]',
  '[role="link"]',
  '[role="menuitem"]',
  '[role="switch"]',
  '[role="checkbox"]',
  '[role="tab"]',
].join(",");

/** Whether a press on `target` inside `region` should move the window. */
export function pressStartsDrag(target: EventTarget | null, region: Element): boolean {
  if (!(target instanceof Element) || !region.contains(target)) return false;
  for (let el: Element | null = target; el && el !== region; el = el.parentElement) {
    if (el.hasAttribute(NO_DRAG_ATTR) || el.matches(CONTROL_SELECTOR)) return false;
  }
  return true;
}

/** onMouseDown of a drag region. */
export function onDragRegionMouseDown(event: ReactMouseEvent<HTMLElement>): void {
  if (event.button !== 0 || !isDesktopShell()) return;
  if (!pressStartsDrag(event.target, event.currentTarget)) return;
  // Keeps the press from selecting text while the window manager moves the window.
  event.preventDefault();
  startDragging().catch((error) => console.error("[Drag] start_dragging failed:", errorText(error)));
}
