"use client";
import * as React from "react";

/** Calls `fire` once, `ms` after the page is shown; cancelled when it is left. */
export function useTimeout(fire: () => void, ms: number): void {
  const latest = React.useRef(fire);
  latest.current = fire;
  React.useEffect(() => {
    const timer = setTimeout(() => latest.current(), ms);
    return () => clearTimeout(timer);
  }, [ms]);
}
