"use client";
// The task page's start-up and sync runtime in one hook: the online mode at
// mount, initializeApp, the browser's online/offline events, the connection
// check, the background schedule and realtime (while a code is set) and the
// focus sync.
import { useEffect, useRef } from "react";
import { afterFirstShow } from "@/app/shell/firstShow";
import { onlineMode, setOnlineAtMount } from "./online";
import { getPageServices, loadSyncRuntime } from "./pageServices";
import { syncState } from "./syncState";

export interface TaskSyncOptions {
  /** Opens the sync code dialog when start-up finds no code. */
  onNoSyncCode?: () => void;
  /** Pushes the display settings for a code (`syncAllSettingsToDatabase(code, "windows")`). */
  pushSettings?: (syncCode: string) => Promise<unknown>;
}

export function useTaskSync(options: TaskSyncOptions = {}): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    const { env, engine } = getPageServices();
    const deps = { env, online: onlineMode(), state: syncState() };
    setOnlineAtMount(deps);
    // The stored tasks are on screen already (the task store's own start);
    // the database steps, and their code, come once the window has shown them.
    let stop: (() => void) | null = null;
    let live = true;
    const cancel = afterFirstShow(() => {
      void Promise.all([loadSyncRuntime(), engine()]).then(
        ([runtime, started]) => {
          if (live) stop = runtime.startTaskSync(latest, deps, started);
        },
        (error: unknown) => env.log.error("[APP] Start-up failed:", error),
      );
    });
    return () => {
      live = false;
      cancel();
      stop?.();
    };
  }, []);
}
