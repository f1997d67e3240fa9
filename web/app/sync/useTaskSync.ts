"use client";
// The task page's start-up and sync runtime in one hook: the online mode at
// mount, initializeApp, the browser's online/offline events, the connection
// check, the background schedule and realtime (while a code is set) and the
// focus sync.
import { useEffect, useRef } from "react";
import { setOnlineAtMount, startConnectionWatch } from "./connection";
import { initializeApp, type InitializeAppOptions } from "./initializeApp";
import { onlineMode } from "./online";
import { getPageServices } from "./pageServices";
import { listenShellEvent } from "@/app/shell/events";
import { getCurrentSyncCode, onSyncCodeChange, rememberDeviceOnce } from "./syncCode";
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
    const startup: InitializeAppOptions = {
      onNoSyncCode: () => latest.current.onNoSyncCode?.(),
      pushSettings: (code) => latest.current.pushSettings?.(code) ?? Promise.resolve(),
    };
    // What an offline start left undone goes out once the mode turns online.
    let settingsPending = false;
    const catchUp = () => {
      if (!deps.online.isOnline) return;
      void rememberDeviceOnce(env.storage);
      const code = getCurrentSyncCode();
      if (settingsPending && code) {
        settingsPending = false;
        startup.pushSettings?.(code)?.catch((error) => env.log.error("[APP] Failed to sync settings on startup:", error));
      }
    };
    const stopCatchUp = deps.online.subscribe(catchUp);
    void initializeApp(env, startup)
      .then((started) => {
        settingsPending = started.settingsPending;
        catchUp();
      })
      .catch((error) => env.log.error("[APP] Start-up failed:", error));
    const stopWatch = startConnectionWatch(deps, (listener) => onSyncCodeChange(() => listener()));
    const stopFollow = engine.follow((listener) => onSyncCodeChange(() => listener()));
    const onFocus = () => engine.onWindowFocus();
    window.addEventListener("focus", onFocus);
    const stopRestored = listenShellEvent("window-restored", () => engine.onWindowRestored(), "[Sync]");
    // Inside the shell its window's focus counts too: each event starts its own sync.
    const stopShellFocus = listenShellEvent(
      "window-focus",
      () => engine.onWindowFocus("Shell window focused - syncing tasks..."),
      "[Sync]",
    );
    return () => {
      stopCatchUp();
      stopShellFocus();
      stopWatch();
      stopFollow();
      window.removeEventListener("focus", onFocus);
      stopRestored();
    };
  }, []);
}
