"use client";
// The task page's frame: header (top drag region), content area, footer
// (bottom drag region), then the dialogs and overlays the page mounts.
import { ArrowUpRight, Minus } from "lucide-react";
import { useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { LOGO_FONT_STACK, VIEW_ATTR } from "@/app/shell/firstFrame";
import { hideFromButton } from "@/app/shell/startup";
import { SITE_URL } from "@/lib/siteConfig";
import { DRAG_REGION_ATTR, NO_DRAG_ATTR, onDragRegionMouseDown } from "./dragRegion";
import { FrameSlotsContext, type FrameSlotName, type FrameSlots } from "./frameSlots";

export interface PageFrameProps {
  /** Shows all tasks (clears the selected list). */
  onLogoClick?: () => void;
  /** The header's list selector, right of the logo. */
  listSelector?: ReactNode;
  /** The header's right group before the hide button: settings menu, sync button, decrypting indicator. */
  headerActions?: ReactNode;
  /** The help trigger at the right of the footer. */
  helpTrigger?: ReactNode;
  /** Dialogs and overlays mounted after the column. */
  overlays?: ReactNode;
  /** The content area: task input box, then the scrolling task area. */
  children?: ReactNode;
}

const dragRegion = { [DRAG_REGION_ATTR]: "" };
const noDrag = { [NO_DRAG_ATTR]: "" };
const viewRoot = { [VIEW_ATTR]: "" };

export function Logo({ onClick }: { onClick?: () => void }) {
  return (
    <button
      type="button"
      title="Show All Tasks"
      aria-label="Show All Tasks"
      onClick={onClick}
      data-logo-font=""
      className="flex shrink-0 items-center justify-center border border-transparent dark:border-gray-400"
      style={{
        width: 22,
        height: 22,
        borderRadius: 4,
        background: "#000",
        color: "#fff",
        fontFamily: LOGO_FONT_STACK,
        fontWeight: 700,
        fontSize: 14,
        lineHeight: 1,
      }}
    >
      Q7
    </button>
  );
}

export function PageFrame({ onLogoClick, listSelector, headerActions, helpTrigger, overlays, children }: PageFrameProps) {
  const [nodes, setNodes] = useState<FrameSlots["nodes"]>({});
  const slotRef = useCallback(
    (name: FrameSlotName) => (node: HTMLElement | null) =>
      setNodes((prev) => (prev[name] === node ? prev : { ...prev, [name]: node })),
    [],
  );
  const refs = useMemo(
    () => ({
      listSelector: slotRef("listSelector"),
      headerActions: slotRef("headerActions"),
      helpTrigger: slotRef("helpTrigger"),
    }),
    [slotRef],
  );
  const slotLogoClick = useRef<(() => void) | undefined>(undefined);
  const slots = useMemo<FrameSlots>(
    () => ({ nodes, setLogoClick: (handler) => (slotLogoClick.current = handler) }),
    [nodes],
  );
  const logoClick = () => {
    onLogoClick?.();
    slotLogoClick.current?.();
  };

  return (
    <FrameSlotsContext.Provider value={slots}>
      <div className="flex h-screen flex-col" {...viewRoot}>
        <header
          {...dragRegion}
          onMouseDown={onDragRegionMouseDown}
          className="flex items-center justify-between border-b border-gray-200 px-2 py-1 select-none hover:bg-gray-50 dark:border-border dark:hover:bg-gray-900"
        >
          <div {...noDrag} data-frame-part="header-left" className="flex min-w-0 items-center gap-2">
            <Logo onClick={logoClick} />
            <div ref={refs.listSelector} className="flex min-w-0 items-center">
              {listSelector}
            </div>
          </div>
          <div {...noDrag} data-frame-part="header-right" className="flex items-center gap-1">
            <div ref={refs.headerActions} className="flex items-center gap-1">
              {headerActions}
            </div>
            <button
              type="button"
              title="Minimize"
              aria-label="Minimize"
              onClick={hideFromButton}
              className="inline-flex h-7 w-7 items-center justify-center rounded-md text-gray-500 hover:bg-gray-100 hover:text-gray-900 dark:text-gray-400 dark:hover:bg-gray-800 dark:hover:text-gray-100"
            >
              <Minus className="h-4 w-4" aria-hidden />
            </button>
          </div>
        </header>

        <main className="flex min-h-0 flex-1 flex-col">{children}</main>

        <footer
          {...dragRegion}
          onMouseDown={onDragRegionMouseDown}
          className="relative flex items-center justify-center border-t border-gray-200 px-2 py-1 text-xs select-none dark:border-border"
        >
          <a
            {...noDrag}
            href={SITE_URL}
            target="_blank"
            rel="noopener noreferrer"
            className="inline-flex items-center gap-0.5 text-gray-500 hover:text-gray-900 dark:text-gray-400 dark:hover:text-gray-100"
          >
            Norrivane Tasks
            <ArrowUpRight className="h-3 w-3" aria-hidden />
          </a>
          <div {...noDrag} data-frame-part="footer-right" className="absolute right-2 flex items-center">
            <div ref={refs.helpTrigger} className="flex items-center">
              {helpTrigger}
            </div>
          </div>
        </footer>
      </div>
      {overlays}
    </FrameSlotsContext.Provider>
  );
}
