"use client";
// The built-in help: a dialog with a strip of tabs, one of them the feedback
// form. Opened by its "?" trigger and by the window event `openHelpDialog`;
// `setHelpTab` selects a tab without opening it. The dialog itself
// (HelpDialogBody, with the dialog kit) loads the first time it opens.
import * as React from "react";
import { loadedOnFirstOpen } from "@/app/components/loadedOnFirstOpen";
import type { SendOptions } from "./feedback";
import { isHelpTab, type HelpTabId } from "./helpTabIds";

export const OPEN_HELP_DIALOG = "openHelpDialog";
export const SET_HELP_TAB = "setHelpTab";

const HelpDialogBody = loadedOnFirstOpen(() => import("./HelpDialogBody").then((m) => m.HelpDialogBody));

export interface HelpDialogProps {
  /** How the feedback is sent; the page's fetch by default. */
  feedback?: SendOptions;
}

export function HelpDialog({ feedback }: HelpDialogProps = {}) {
  const [open, setOpen] = React.useState(false);
  const [tab, setTab] = React.useState<HelpTabId>("quickstart");

  React.useEffect(() => {
    const onOpen = () => setOpen(true);
    const onTab = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (isHelpTab(detail)) setTab(detail);
    };
    window.addEventListener(OPEN_HELP_DIALOG, onOpen);
    window.addEventListener(SET_HELP_TAB, onTab);
    return () => {
      window.removeEventListener(OPEN_HELP_DIALOG, onOpen);
      window.removeEventListener(SET_HELP_TAB, onTab);
    };
  }, []);

  return (
    <>
      <button
        type="button"
        title="Help"
        aria-label="Help"
        data-help-trigger=""
        onClick={() => setOpen(true)}
        className="inline-flex h-[1.25rem] w-[1.25rem] items-center justify-center rounded-full border border-gray-300 text-[0.75rem] font-medium text-gray-500 hover:text-gray-700 dark:border-gray-600 dark:text-gray-400 dark:hover:text-gray-300"
      >
        ?
      </button>
      <HelpDialogBody open={open} onOpenChange={setOpen} tab={tab} setTab={setTab} feedback={feedback} />
    </>
  );
}
