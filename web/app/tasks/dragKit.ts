"use client";
// The drag code of the task list and the list manager, loaded after the page's
// first frame (or when a list manager opens first). Until it is in, rows are
// shown, edited, completed and pinned as usual; they drag once it is. A failed
// load (a browser tab gone offline) is tried again when the network is back.
import * as React from "react";
import { loadOnce } from "@/lib/loadOnce";

export type DragKit = typeof import("./dragParts");

const waiting = new Set<() => void>();
const code = loadOnce(() => import("./dragParts"));

/** Loads the drag code once (a failed load is tried again at the next call); resolves with it. */
export function loadDragKit(): Promise<DragKit> {
  return code().then((kit) => {
    for (const notify of waiting) notify();
    return kit;
  });
}

/** The drag code once it is in, else null; `wanted` starts its load. */
export function useDragKit(wanted: boolean): DragKit | null {
  const [, setLoaded] = React.useState(code.current() !== null);
  React.useEffect(() => {
    const notify = () => setLoaded(true);
    waiting.add(notify);
    if (code.current()) notify();
    return () => void waiting.delete(notify);
  }, []);
  React.useEffect(() => {
    if (!wanted || code.current()) return;
    const attempt = () =>
      void loadDragKit().catch((error: unknown) =>
        console.error("[Tasks] The drag code could not be loaded:", error instanceof Error ? error.message : String(error)),
      );
    attempt();
    window.addEventListener("online", attempt);
    return () => window.removeEventListener("online", attempt);
  }, [wanted]);
  return code.current();
}
