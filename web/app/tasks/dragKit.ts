"use client";
// The drag code of the task list and the list manager, loaded after the page's
// first frame (or when a list manager opens first). Until it is in, rows are
// shown, edited, completed and pinned as usual; they drag once it is. A failed
// load (a browser tab gone offline) is tried again when the network is back.
import * as React from "react";

export type DragKit = typeof import("./dragParts");

let kit: DragKit | null = null;
let loading: Promise<DragKit> | null = null;
const waiting = new Set<() => void>();

/** Loads the drag code once; resolves with it. */
export function loadDragKit(): Promise<DragKit> {
  if (kit) return Promise.resolve(kit);
  loading ??= import("./dragParts").then(
    (loaded) => {
      kit = loaded;
      for (const notify of waiting) notify();
      return loaded;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The drag code once it is in, else null; `wanted` starts its load. */
export function useDragKit(wanted: boolean): DragKit | null {
  const [, setLoaded] = React.useState(kit !== null);
  React.useEffect(() => {
    const notify = () => setLoaded(true);
    waiting.add(notify);
    if (kit) notify();
    return () => void waiting.delete(notify);
  }, []);
  React.useEffect(() => {
    if (!wanted || kit) return;
    const attempt = () =>
      void loadDragKit().catch((error: unknown) =>
        console.error("[Tasks] The drag code could not be loaded:", error instanceof Error ? error.message : String(error)),
      );
    attempt();
    window.addEventListener("online", attempt);
    return () => window.removeEventListener("online", attempt);
  }, [wanted]);
  return kit;
}
