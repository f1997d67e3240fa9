"use client";
import * as React from "react";

/**
 * "Copied!" for `ms` after each copy: a later copy starts the time again, and
 * nothing is set once the component is gone.
 */
export function useCopiedFlag(
  ms: number,
  schedule: (fn: () => void, ms: number) => unknown = (fn, delay) => setTimeout(fn, delay),
): [boolean, () => void] {
  const [copied, setCopied] = React.useState(false);
  const latest = React.useRef(0);
  React.useEffect(() => {
    const mounted = latest;
    return () => {
      mounted.current = -1;
    };
  }, []);
  const markCopied = React.useCallback(() => {
    if (latest.current < 0) return;
    const mark = ++latest.current;
    setCopied(true);
    schedule(() => {
      if (latest.current === mark) setCopied(false);
    }, ms);
  }, [ms, schedule]);
  return [copied, markCopied];
}
