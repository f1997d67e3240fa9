"use client";
// Dialogs that start closed need none of their code for the page's first frame:
// each is fetched, parsed and mounted the first time it is asked to open, and
// stays mounted from then on (so what it holds survives a close, as before).
// Once the page is on screen they all load ahead (`preloadDialogs`).
import * as React from "react";
import { loadOnce } from "@/lib/loadOnce";

export interface Openable {
  open: boolean;
}

export interface LoadedOnFirstOpen<P> {
  (props: P): React.ReactNode;
  displayName?: string;
  /** Loads the code now; resolves once a render can show it at once. */
  preload(): Promise<void>;
}

const everyPreload: (() => Promise<void>)[] = [];

/** Adds a deferred piece of the page (a menu, say) to what `preloadDialogs` loads. */
export function preloadWithDialogs(preload: () => Promise<void>): void {
  everyPreload.push(preload);
}

/** Loads every dialog (and menu) made here; failures are left to each one's first open. */
export function preloadDialogs(): Promise<void> {
  return Promise.all(everyPreload.map((preload) => preload().catch(() => {}))).then(() => {});
}

export function loadedOnFirstOpen<P extends Openable>(
  load: () => Promise<React.ComponentType<P>>,
): LoadedOnFirstOpen<P> {
  // A failed load is tried again at the next open.
  const code = loadOnce(load);
  const preload = () => code().then(() => {});

  everyPreload.push(preload);

  function OnFirstOpen(props: P) {
    const [wanted, setWanted] = React.useState(props.open);
    const [, setReady] = React.useState(false);
    if (props.open && !wanted) setWanted(true);
    const { open } = props;
    // Asked again at each open, so an open after a failed load tries once more.
    React.useEffect(() => {
      if (!wanted || !open || code.current()) return;
      let live = true;
      preload().then(
        () => live && setReady(true),
        (error: unknown) => {
          console.error("[APP] A dialog's code could not be loaded:", error instanceof Error ? error.message : String(error));
        },
      );
      return () => {
        live = false;
      };
    }, [wanted, open]);
    const Component = code.current();
    if (!wanted || !Component) return null;
    return <Component {...props} />;
  }
  OnFirstOpen.displayName = "LoadedOnFirstOpen";
  OnFirstOpen.preload = preload;
  return OnFirstOpen;
}
