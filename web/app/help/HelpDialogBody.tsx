"use client";
// The help dialog's content: the tab strip with its scroll arrows, the tabs
// and the feedback form, whose typed text survives a close.
import * as React from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { cn } from "@/app/components/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/app/components/ui/dialog";
import type { SendOptions } from "./feedback";
import { FeedbackForm, useFeedbackForm } from "./FeedbackForm";
import { HELP_TABS, HelpTabContent, type HelpTabId } from "./helpTabs";

const ARROW_CHECKS_MS = [50, 200, 500];
const TAB_SCROLL_DELAY_MS = 50;
const ARROW_STEP_PX = 200;

export interface HelpDialogBodyProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  tab: HelpTabId;
  setTab: (tab: HelpTabId) => void;
  feedback?: SendOptions;
}

export function HelpDialogBody({ open, onOpenChange, tab, setTab, feedback }: HelpDialogBodyProps) {
  const [arrows, setArrows] = React.useState({ left: false, right: false });
  const [strip, setStrip] = React.useState<HTMLDivElement | null>(null);
  const tabTimer = React.useRef<ReturnType<typeof setTimeout> | null>(null);
  const form = useFeedbackForm(feedback);

  React.useEffect(
    () => () => {
      if (tabTimer.current) clearTimeout(tabTimer.current);
    },
    [],
  );

  // The arrows follow the strip while the dialog is open.
  React.useEffect(() => {
    if (!open || !strip) {
      setArrows({ left: false, right: false });
      return;
    }
    const check = () => {
      const overflows = strip.scrollWidth > strip.clientWidth;
      const next = {
        left: overflows && strip.scrollLeft > 0,
        right: overflows && strip.scrollLeft + strip.clientWidth < strip.scrollWidth - 1,
      };
      setArrows((prev) => (prev.left === next.left && prev.right === next.right ? prev : next));
    };
    const timers = ARROW_CHECKS_MS.map((ms) => setTimeout(check, ms));
    strip.addEventListener("scroll", check);
    window.addEventListener("resize", check);
    return () => {
      timers.forEach(clearTimeout);
      strip.removeEventListener("scroll", check);
      window.removeEventListener("resize", check);
    };
  }, [open, strip]);

  const selectTab = (id: HelpTabId, button: HTMLButtonElement) => {
    setTab(id);
    if (tabTimer.current) clearTimeout(tabTimer.current);
    tabTimer.current = setTimeout(
      () => button.scrollIntoView?.({ behavior: "smooth", block: "nearest", inline: "center" }),
      TAB_SCROLL_DELAY_MS,
    );
  };

  const scrollStrip = (direction: -1 | 1) => strip?.scrollBy({ left: direction * ARROW_STEP_PX, behavior: "smooth" });

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="flex h-[85vh] w-[90vw] max-w-[42rem] flex-col gap-0 overflow-hidden p-0"
        data-help-dialog=""
      >
        <DialogHeader className="px-[1.5rem] pt-[1.5rem] pb-[1rem]">
          <DialogTitle>Q7 – Norrivane Tasks</DialogTitle>
          <DialogDescription>An ultra-minimal task manager that stays out of your way.</DialogDescription>
        </DialogHeader>
        <div className="relative shrink-0">
          {arrows.left && (
            <button
              type="button"
              aria-label="Scroll tabs left"
              onClick={() => scrollStrip(-1)}
              className="absolute top-0 bottom-0 left-0 z-10 flex w-[2rem] items-center justify-center bg-white hover:bg-gray-50 dark:bg-gray-900 dark:hover:bg-gray-800"
            >
              <ChevronLeft className="h-[1.25rem] w-[1.25rem]" aria-hidden />
            </button>
          )}
          <div
            ref={setStrip}
            role="tablist"
            data-help-tabs=""
            className={cn(
              "scrollbar-hide flex gap-[1rem] overflow-x-auto border-b border-gray-200 px-[2rem] dark:border-gray-700",
              arrows.left && "pl-[2.5rem]",
              arrows.right && "pr-[2.5rem]",
            )}
          >
            {HELP_TABS.map(({ id, label }) => {
              const selected = id === tab;
              return (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  aria-selected={selected}
                  data-help-tab={id}
                  onClick={(event) => selectTab(id, event.currentTarget)}
                  className={cn(
                    "relative shrink-0 py-[0.75rem] text-[0.875rem] font-medium whitespace-nowrap",
                    selected
                      ? "text-[#F97316] dark:text-[#FB923C]"
                      : "text-gray-500 hover:text-gray-700 dark:text-gray-400 dark:hover:text-gray-300",
                  )}
                >
                  {label}
                  {selected && (
                    <span className="absolute right-0 bottom-0 left-0 h-[0.125rem] bg-[#F97316] dark:bg-[#FB923C]" />
                  )}
                </button>
              );
            })}
          </div>
          {arrows.right && (
            <button
              type="button"
              aria-label="Scroll tabs right"
              onClick={() => scrollStrip(1)}
              className="absolute top-0 right-0 bottom-0 z-10 flex w-[2rem] items-center justify-center bg-white hover:bg-gray-50 dark:bg-gray-900 dark:hover:bg-gray-800"
            >
              <ChevronRight className="h-[1.25rem] w-[1.25rem]" aria-hidden />
            </button>
          )}
        </div>
        <div role="tabpanel" data-help-panel={tab} className="flex min-h-0 flex-1 flex-col gap-[1rem] overflow-y-auto p-[1rem]">
          <HelpTabContent tab={tab} feedback={<FeedbackForm form={form} />} />
        </div>
      </DialogContent>
    </Dialog>
  );
}
