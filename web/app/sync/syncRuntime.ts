// What the task page's sync runs once its window is on screen: the sync
// engine, initializeApp, the connection check, the background schedule and
// realtime, the focus syncs. Its own module, loaded after the first frame.
import { listenShellEvent } from "@/app/shell/events";
import { startConnectionWatch, type ConnectionDeps } from "./connection";
import { TaskSyncEngine, type EngineDeps } from "./engine";
import { initializeApp, type InitializeAppOptions } from "./initializeApp";
import { getCurrentSyncCode, onSyncCodeChange, rememberDeviceOnce } from "./syncCode";
import type { TaskSyncOptions } from "./useTaskSync";

export { ensureSyncContext } from "./taskListSync";

export function createSyncEngine(deps: EngineDeps): TaskSyncEngine {
  return new TaskSyncEngine(deps);
}

type Latest = { readonly current: TaskSyncOptions };

/** initializeApp, the connection check and the sync runtime, in this order; returns their stop. */
export function startTaskSync(latest: Latest, deps: ConnectionDeps, engine: TaskSyncEngine): () => void {
  const { env } = deps;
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
}
