"use client";
// What the sync code dialogs use from outside: the service calls, storage,
// analytics, user events, the clipboard and the blocking alert. The page's
// real ones are the defaults; tests give fakes through the provider.
import * as React from "react";
import type { Logger } from "@/app/tasks/types";
import { getApiUrl } from "@/lib/api";
import { copyText } from "@/lib/clipboard";
import { databaseClient, ipEchoUrl } from "./databaseClient";
import { isUnreachable } from "./networkFailure";
import type { RpcResult } from "./syncCodeReplies";

/** The web view's local storage, as far as the dialogs use it. */
export type LocalStore = Pick<Storage, "getItem" | "setItem" | "removeItem" | "key" | "length">;

/** The product analytics events of this part; none of them carries the code. */
export interface SyncAnalytics {
  logSyncCodeCreated(): void;
  logSyncCodeJoined(): void;
  logSyncDisconnected(reason: string): void;
  logSyncManualTriggered(): void;
}

export type SyncUserEvent = "show_code" | "copy_code";

export interface SyncDialogServices {
  rpc(fn: string, args: Record<string, unknown>): PromiseLike<RpcResult>;
  /** Whether the sync service answers at all (any answer counts). */
  probeService(): Promise<boolean>;
  fetchPublicIp(): Promise<string>;
  browserUserAgent(): string;
  storage: LocalStore;
  analytics: SyncAnalytics;
  trackUserEvent(code: string, type: SyncUserEvent): void;
  copyText(text: string): Promise<boolean>;
  /** The blocking alert for service warnings. */
  alert(message: string): void;
  /** POSTs JSON to the product site's API, with extra request headers when given. */
  postApi(path: string, body: unknown, headers?: Record<string, string>): Promise<Response>;
  log: Logger;
  now(): number;
  /** Timers (tests use fake ones); the result cancels the timer. */
  setTimeout(fn: () => void, ms: number): () => void;
}

const IP_TIMEOUT_MS = 3000;

async function fetchPublicIp(): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), IP_TIMEOUT_MS);
  try {
    const response = await fetch(ipEchoUrl, { signal: controller.signal, cache: "no-store" });
    const body: unknown = await response.json();
    const ip = typeof body === "object" && body !== null ? (body as { ip?: unknown }).ip : undefined;
    if (typeof ip !== "string" || !ip) throw new Error("the address echo gave no ip");
    return ip;
  } finally {
    clearTimeout(timer);
  }
}

// A one-row read without a code: the row policies answer it with no rows,
// which is enough to know the service is there.
async function probeService(): Promise<boolean> {
  try {
    const result = await databaseClient.from("Q7_tasks").select("id").limit(1);
    return !(result.error && (result.status === 0 || isUnreachable(result.error, navigator.onLine !== false)));
  } catch {
    return false;
  }
}

const noStorage: LocalStore = { getItem: () => null, setItem: () => {}, removeItem: () => {}, key: () => null, length: 0 };

function pageStorage(): LocalStore {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : noStorage;
  } catch {
    return noStorage;
  }
}

const noAnalytics: SyncAnalytics = {
  logSyncCodeCreated: () => {},
  logSyncCodeJoined: () => {},
  logSyncDisconnected: () => {},
  logSyncManualTriggered: () => {},
};

export function defaultSyncDialogServices(): SyncDialogServices {
  return {
    rpc: (fn, args) => databaseClient.rpc(fn, args) as unknown as PromiseLike<RpcResult>,
    probeService,
    fetchPublicIp,
    browserUserAgent: () => (typeof navigator !== "undefined" ? navigator.userAgent : ""),
    storage: pageStorage(),
    analytics: noAnalytics,
    trackUserEvent: () => {},
    copyText,
    alert: (message) => window.alert(message),
    postApi: (path, body, headers = {}) =>
      fetch(getApiUrl(path), {
        method: "POST",
        headers: { ...headers, "Content-Type": "application/json" },
        body: JSON.stringify(body),
      }),
    log: console,
    now: () => Date.now(),
    setTimeout: (fn, ms) => {
      const timer = window.setTimeout(fn, ms);
      return () => window.clearTimeout(timer);
    },
  };
}

const SyncDialogServicesContext = React.createContext<Partial<SyncDialogServices> | null>(null);

/** Replaces some of the services for everything inside (the page wires its engine here, tests their fakes). */
export function SyncDialogServicesProvider({
  services,
  children,
}: {
  services: Partial<SyncDialogServices>;
  children: React.ReactNode;
}) {
  return <SyncDialogServicesContext.Provider value={services}>{children}</SyncDialogServicesContext.Provider>;
}

export function useSyncDialogServices(): SyncDialogServices {
  const given = React.useContext(SyncDialogServicesContext);
  return React.useMemo(() => {
    const base = defaultSyncDialogServices();
    if (!given) return base;
    const defined = Object.fromEntries(Object.entries(given).filter(([, value]) => value !== undefined));
    return { ...base, ...defined } as SyncDialogServices;
  }, [given]);
}
