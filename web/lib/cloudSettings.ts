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
}

declare global {
  interface Window {
    __Q7_CLOUD__?: RuntimeCloud;
  }
}

function runtimeCloud(): { url: string | null; publicKey: string | null } {
  const given = (globalThis as { __Q7_CLOUD__?: unknown }).__Q7_CLOUD__;
  const record = typeof given === "object" && given !== null ? (given as Record<string, unknown>) : {};
  const text = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);
  let url = text(record.url);
  if (url !== null) {
    try {
      const parsed = new URL(url);
      url = parsed.protocol === "https:" || parsed.protocol === "http:" ? url.replace(/\/+$/, "") : null;
    } catch {
      url = null;
    }
  }
  return { url, publicKey: text(record.publicKey) };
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
