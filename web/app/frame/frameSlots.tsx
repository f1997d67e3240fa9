"use client";
// Lets a component rendered in the content area (the task UI, which owns the
// lists and the selection) put its parts into the header and footer through
// portals, and give the logo its click.
import { createContext, useContext, useEffect, type ReactNode } from "react";
import { createPortal } from "react-dom";

export type FrameSlotName = "listSelector" | "headerActions" | "helpTrigger";

export interface FrameSlots {
  nodes: Partial<Record<FrameSlotName, HTMLElement | null>>;
  setLogoClick: (handler: (() => void) | undefined) => void;
}

export const FrameSlotsContext = createContext<FrameSlots | null>(null);

/** Renders its children into a slot of the page frame (nothing outside a frame). */
export function FrameSlot({ name, children }: { name: FrameSlotName; children: ReactNode }) {
  const node = useContext(FrameSlotsContext)?.nodes[name];
  return node ? createPortal(children, node) : null;
}

/** Makes a click on the header's logo call `handler` while the caller is mounted. */
export function useLogoClick(handler: () => void): void {
  const slots = useContext(FrameSlotsContext);
  useEffect(() => {
    if (!slots) return;
    slots.setLogoClick(handler);
    return () => slots.setLogoClick(undefined);
  }, [slots, handler]);
}
