// Whether the page may talk to the database: the online mode at mount, the
// browser's online and offline events, and the connection check every 5 s
// (a one-row read aborted after 3 s).
import { storedOffline, type OnlineMode } from "./online";

export { setOnlineAtMount } from "./online";
import { storedSyncCode, type SyncEnv } from "./env";
import type { SyncState } from "./syncState";
import { redact } from "./redact";
import { TASKS } from "./taskRows";

export const CONNECTION_CHECK_MS = 5000;
export const PING_TIMEOUT_MS = 3000;

export interface ConnectionDeps {
  env: SyncEnv;
  online: OnlineMode;
  state: SyncState;
}

export function onBrowserOnline({ env, online, state }: ConnectionDeps): void {
  env.log.log("🌐 Connection restored - online");
  if (!storedOffline(env.storage)) {
    online.setOnline(true);
    state.clearError();
  }
}

export function onBrowserOffline({ env, online }: ConnectionDeps): void {
  env.log.log("🔌 Connection lost - offline");
  if (!storedOffline(env.storage)) online.setOnline(false);
}

/** One connection check. */
export async function checkConnection({ env, online, state }: ConnectionDeps): Promise<void> {
  if (storedOffline(env.storage)) return;
  const network = env.isBrowserOnline();
  if (network !== online.isOnline) {
    env.log.log(`📡 Connection status changed: ${online.isOnline} → ${network}`);
    online.setOnline(network);
    if (network) state.clearError();
    else state.setSyncStatus("error");
  }
  const code = storedSyncCode(env);
  if (!network || !code) return;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PING_TIMEOUT_MS);
  const failed = (line: string, error?: unknown) => {
    env.log.log(line, ...(error === undefined ? [] : [redact(error)]));
    if (online.isOnline) online.setOnline(false);
    state.setSyncStatus("error");
  };
  try {
    const result = await env.dbFor(code).from(TASKS).select("id").eq("sync_code", code).limit(1).abortSignal(controller.signal);
    if (result.error) {
      failed("🔌 Ping failed - likely offline", result.error);
      return;
    }
    env.log.log("✅ Ping successful - online");
    if (!online.isOnline) online.setOnline(true);
    state.clearError();
  } catch (error) {
    failed("🔌 Ping error - likely offline", error);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Browser events and the periodic check while the task page is shown; the
 * check also runs at once and whenever the mode or the code changes.
 * Returns the stop.
 */
export function startConnectionWatch(deps: ConnectionDeps, onCodeChange: (listener: () => void) => () => void): () => void {
  const online = () => onBrowserOnline(deps);
  const offline = () => onBrowserOffline(deps);
  const check = () => void checkConnection(deps);
  window.addEventListener("online", online);
  window.addEventListener("offline", offline);
  const timer = setInterval(check, CONNECTION_CHECK_MS);
  const stopMode = deps.online.subscribe(check);
  const stopCode = onCodeChange(check);
  check();
  return () => {
    window.removeEventListener("online", online);
    window.removeEventListener("offline", offline);
    clearInterval(timer);
    stopMode();
    stopCode();
  };
}
