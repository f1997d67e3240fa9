"use client";
import * as React from "react";

/** Starts a timer; the result cancels it. */
export type Schedule = (fn: () => void, ms: number) => () => void;

const windowSchedule: Schedule = (fn, ms) => {
  const timer = setTimeout(fn, ms);
  return () => clearTimeout(timer);
};

/**
 * "Copied!" for `ms` after each copy: a later copy starts the time again, and
 * the timer dies with the component, so nothing fires into a gone page.
 */
export function useCopiedFlag(ms: number, schedule: Schedule = windowSchedule): [boolean, () => void] {
  const [copied, setCopied] = React.useState(false);
  const gone = React.useRef(false);
  const cancel = React.useRef<(() => void) | null>(null);
  React.useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      cancel.current?.();
      cancel.current = null;
    };
  }, []);
  const markCopied = React.useCallback(() => {
    if (gone.current) return;
    cancel.current?.();
    setCopied(true);
    cancel.current = schedule(() => {
      cancel.current = null;
      setCopied(false);
    }, ms);
  }, [ms, schedule]);
  return [copied, markCopied];
}
