// Where the page's cloud is. Inside the desktop shell the user's run-time
// settings (Q7_CLOUD_URL, Q7_CLOUD_PUBLIC_KEY, handed over by the shell as
// window.__Q7_CLOUD__ before any page script runs) take the place of the
// build settings; a web deployment has only its build settings. Read on each
// call, so any start-up order of the page's modules sees the same answer.

/** The local stand-in (scripts/cloud-up), the build default. */
export const LOCAL_CLOUD_URL = "http://127.0.0.1:54321";

export interface RuntimeCloud {
  url?: string;
  publicKey?: string;
  /** Why the cloud can't be used (a refused certificate, a bad address); null: none known. */
  problem?: string | null;
}

/** The window event by which the shell tells a running page of a problem. */
export const CLOUD_PROBLEM_EVENT = "q7-cloud-problem";

declare global {
  interface Window {
    __Q7_CLOUD__?: RuntimeCloud;
  }
}

function runtimeRecord(): Record<string, unknown> {
  const given = (globalThis as { __Q7_CLOUD__?: unknown }).__Q7_CLOUD__;
  return typeof given === "object" && given !== null ? (given as Record<string, unknown>) : {};
}

function text(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

/**
 * The run-time address: null when none was named; "" when the one named is
 * not an http(s) address, so the page has no cloud (it works offline) rather
 * than the build's, which would be someone else's.
 */
function runtimeUrl(): string | null {
  const record = runtimeRecord();
  if (!("url" in record)) return null;
  const url = text(record.url);
  if (url === null) return "";
  try {
    const parsed = new URL(url);
    return parsed.protocol === "https:" || parsed.protocol === "http:" ? url.replace(/\/+$/, "") : "";
  } catch {
    return "";
  }
}

function runtimeCloud(): { url: string | null; publicKey: string | null } {
  return { url: runtimeUrl(), publicKey: text(runtimeRecord().publicKey) };
}

/** Why the user's cloud can't be used, as the shell found it; null when nothing is known against it. */
export function cloudProblem(): string | null {
  return text(runtimeRecord().problem);
}

/** Calls `listener` whenever the shell reports a problem later; returns the unsubscribe. */
export function onCloudProblem(listener: () => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  window.addEventListener(CLOUD_PROBLEM_EVENT, listener);
  return () => window.removeEventListener(CLOUD_PROBLEM_EVENT, listener);
}

/** True when the shell named a cloud of the user's own. */
export function hasRuntimeCloud(): boolean {
  return runtimeCloud().url !== null;
}

/** Base address of the hosted database (table API, realtime, sign-in). */
export function cloudUrl(): string {
  return runtimeCloud().url ?? process.env.NEXT_PUBLIC_SUPABASE_URL ?? LOCAL_CLOUD_URL;
}

/** The database's public key; build default: the stand-in's development key (cloud/local/dev.env). */
export function cloudPublicKey(buildDefault: string): string {
  return runtimeCloud().publicKey ?? process.env.NEXT_PUBLIC_SUPABASE_ANON_KEY ?? buildDefault;
}

/**
 * A service that a run-time cloud serves beside the database (the address
 * echo, the site API, the analytics sink), or else its build setting.
 */
export function cloudService(path: string, buildSetting: () => string): string {
  const url = runtimeCloud().url;
  return url !== null ? `${url}${path}` : buildSetting();
}
