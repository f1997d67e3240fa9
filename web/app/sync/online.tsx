"use client";
// The page's online mode: one flag, mirrored to `appIsOnline`, shared by
// React (OnlineProvider / useOnline) and the sync code (onlineMode).
import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import type { KeyValueStorage } from "@/app/tasks/storage";
import { Observable } from "@/lib/observable";
import type { SyncEnv } from "./env";

export const APP_IS_ONLINE_KEY = "appIsOnline";
export const MANUALLY_DISCONNECTED_KEY = "manuallyDisconnected";

interface OnlineFlags {
  appIsOnline: string | null;
  manuallyDisconnected: boolean;
  browserOnline: boolean;
}

function read(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function browserStorage(): KeyValueStorage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

/**
 * The stored mode is offline: the page then starts nothing of its own on the
 * database (device record, list fetch, settings push, realtime) until the
 * mode turns online; the sync that may bring it back online still runs.
 */
export function storedOffline(storage: KeyValueStorage | null): boolean {
  return read(storage, APP_IS_ONLINE_KEY) === "false";
}

export function browserOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine !== false;
}

export function readOnlineFlags(storage: KeyValueStorage | null = browserStorage(), online = browserOnline()): OnlineFlags {
  return {
    appIsOnline: read(storage, APP_IS_ONLINE_KEY),
    manuallyDisconnected: read(storage, MANUALLY_DISCONNECTED_KEY) === "true",
    browserOnline: online,
  };
}

/** The provider's first value. */
export function providerStartOnline(flags: OnlineFlags): boolean {
  if (flags.manuallyDisconnected && flags.appIsOnline === "false") return false;
  return flags.browserOnline || flags.appIsOnline === null || flags.appIsOnline === "true";
}

/** The value the task page sets when it mounts (absent `appIsOnline` counts false here). */
export function pageMountOnline(flags: OnlineFlags): boolean {
  if (flags.manuallyDisconnected && flags.appIsOnline === "false") return false;
  if (flags.browserOnline) return true;
  return flags.appIsOnline === "true";
}

/** Step 2 of the online start, when the task page mounts. */
export function setOnlineAtMount({ env, online }: { env: Pick<SyncEnv, "storage" | "isBrowserOnline" | "log">; online: OnlineMode }): boolean {
  const value = pageMountOnline(readOnlineFlags(env.storage, env.isBrowserOnline()));
  online.setOnline(value);
  env.log.log("Initial online status:", value);
  return value;
}

export class OnlineMode {
  private readonly state: Observable<boolean>;
  constructor(
    private readonly storage: KeyValueStorage | null = browserStorage(),
    initial: boolean = providerStartOnline(readOnlineFlags(storage)),
    private readonly log: Pick<Console, "log"> = console,
  ) {
    this.state = new Observable(initial);
  }
  get isOnline(): boolean {
    return this.state.get();
  }
  get = (): boolean => this.state.get();
  subscribe = (listener: () => void) => this.state.subscribe(listener);
  /** Sets the mode and stores it under `appIsOnline`. */
  setOnline = (value: boolean): void => {
    try {
      this.storage?.setItem(APP_IS_ONLINE_KEY, value ? "true" : "false");
    } catch {
      // the mode still changes for this page load
    }
    if (value !== this.state.get()) this.log.log(`[OnlineContext] Online status set to: ${value}`);
    this.state.set(value);
  };
  toggleOnline = (): void => this.setOnline(!this.state.get());
}

let pageMode: OnlineMode | null = null;

/** The page's one online mode. */
export function onlineMode(): OnlineMode {
  if (!pageMode) pageMode = new OnlineMode();
  return pageMode;
}

export interface OnlineContextValue {
  isOnline: boolean;
  setOnline: (value: boolean) => void;
  toggleOnline: () => void;
}

// The context carries the mode itself, which never changes; each reader follows
// the flag on its own. A context value above the page that changed while the
// page hydrates (the stored offline mode) would make React hydrate the
// framework's pending boundaries first and throw away the pass it was
// rendering: at a load, the one with the stored tasks.
const OnlineContext = createContext<OnlineMode | null>(null);

export function OnlineProvider({ children, mode }: { children: ReactNode; mode?: OnlineMode }) {
  return <OnlineContext.Provider value={mode ?? onlineMode()}>{children}</OnlineContext.Provider>;
}

export function useOnline(): OnlineContextValue {
  const online = useContext(OnlineContext);
  if (!online) throw new Error("useOnline must be used within an OnlineProvider");
  const isOnline = useSyncExternalStore(online.subscribe, online.get, () => true);
  return useMemo(() => ({ isOnline, setOnline: online.setOnline, toggleOnline: online.toggleOnline }), [isOnline, online]);
}
