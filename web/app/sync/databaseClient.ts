// The page's client of the hosted database, made from build settings:
// NEXT_PUBLIC_SUPABASE_URL and NEXT_PUBLIC_SUPABASE_ANON_KEY, read at build
// time. Without them the page talks to the local stand-in (scripts/cloud-up)
// on 127.0.0.1:54321 with its public development key (cloud/local/dev.env).
// Setting either to the empty text builds a page without sync. Inside the
// shell the user's run-time settings take their place (lib/cloudSettings.ts).
//
// Row access is by sync code: every request on a code's rows must carry the
// code in the header x-sync-code. For the task-sync helpers:
//   setDatabaseSyncCode(code)   after the page adopts, links or clears a code;
//                               every request of databaseClient then carries it.
//   databaseClientFor(code)     a client pinned to one code, for calls that
//                               must name a code other than the current one.
// Realtime subscriptions carry no header: a pinned client's realtime socket
// presents its code's realtime token instead (realtimeToken.ts), which the
// client's token callback fetches and renews; a subscriber awaits
// `realtime.setAuth()` before it joins. Reads are not retried by the client.
//
// The client library loads at the first use of a client (the sync start, after
// the window's first frame), not with the page: what is asked of a client
// before it is in waits for it, in order (untilLoaded).
import type { SupabaseClient } from "@supabase/supabase-js";
import { cloudPublicKey, cloudService, cloudUrl, LOCAL_CLOUD_URL } from "@/lib/cloudSettings";
import type { DbResult } from "./database";
import { REALTIME_TOKEN_PROCEDURE, RealtimeTokenHolder } from "./realtimeToken";
import { redactingLogger } from "./redact";
import { withStallTimeout } from "./requestTimeout";
import { untilLoaded } from "./untilLoaded";

type ClientLibrary = typeof import("@supabase/supabase-js");
let library: Promise<ClientLibrary> | null = null;
let loadedLibrary: ClientLibrary | undefined;

/** The client library, loaded once. */
export function loadClientLibrary(): Promise<ClientLibrary> {
  return (library ??= import("@supabase/supabase-js").then((loaded) => (loadedLibrary = loaded)));
}
const clientLibraryNow = () => loadedLibrary;

export const LOCAL_DATABASE_URL = LOCAL_CLOUD_URL;
export const LOCAL_PUBLIC_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJxNy1sb2NhbCIsInJlZiI6ImxvY2FsLXN0YW5kLWluIiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjU4NDMyMDAsImV4cCI6MjA4MTM3NjAwMH0.ZKcDjyvpxR2SKDpBRI6o_NDEtxLvKe_rY1CLn2LGMP8";

export const SYNC_CODE_HEADER = "x-sync-code";

export const databaseUrl = cloudUrl();
export const publicKey = cloudPublicKey(LOCAL_PUBLIC_KEY);

export const isConfigured = Boolean(databaseUrl && publicKey);

// The address-echo service (GET answers {"ip": ...}); the stand-in offers one.
export const ipEchoUrl = cloudService("/ip", () => process.env.NEXT_PUBLIC_IP_ECHO_URL ?? `${LOCAL_DATABASE_URL}/ip`);

let currentSyncCode: string | null = null;

export function setDatabaseSyncCode(syncCode: string | null): void {
  const code = syncCode?.trim();
  currentSyncCode = code ? code : null;
}

export function getDatabaseSyncCode(): string | null {
  return currentSyncCode;
}

// Looks the page's fetch up at call time, so a fetch wrapper installed by
// the page (offline mode) sees every request. A request that gets nowhere
// ends on its own time-out.
const pageFetch = withStallTimeout((input, init) => globalThis.fetch(input, init), { log: redactingLogger(console) });

function fetchWithCode(pinned: string | null): typeof fetch {
  return (input, init) => {
    const code = pinned ?? currentSyncCode;
    const headers = new Headers(init?.headers ?? (input instanceof Request ? input.headers : undefined));
    if (code) headers.set(SYNC_CODE_HEADER, code);
    else headers.delete(SYNC_CODE_HEADER);
    return pageFetch(input, { ...init, headers });
  };
}

// A build without settings still gets a client object; its calls fail
// against the placeholder address and the callers' failure paths apply.
function makeClient({ createClient }: ClientLibrary, pinned: string | null, storageKey?: string): SupabaseClient {
  const tokens: RealtimeTokenHolder | null = pinned
    ? new RealtimeTokenHolder({
        fetchToken: (): PromiseLike<DbResult<unknown>> => client.rpc(REALTIME_TOKEN_PROCEDURE, { p_sync_code: pinned }),
        now: () => Date.now(),
        log: redactingLogger(console),
      })
    : null;
  const client: SupabaseClient = createClient(databaseUrl || "http://127.0.0.1:9", publicKey || "unconfigured", {
    db: { retry: false },
    global: { fetch: fetchWithCode(pinned) },
    auth: storageKey
      ? { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storageKey }
      : undefined,
    // Asked on connect, at every heartbeat and by setAuth(): the code's token, never the public key.
    realtime: tokens ? { accessToken: () => tokens.current() } : undefined,
  });
  return client;
}

export const databaseClient: SupabaseClient = untilLoaded(loadClientLibrary, (lib) => makeClient(lib, null), clientLibraryNow).value;

const pinnedClients = new Map<string, SupabaseClient>();

export function databaseClientFor(syncCode: string): SupabaseClient {
  const code = syncCode.trim();
  let client = pinnedClients.get(code);
  if (!client) {
    // The storage key must not carry the code: the client may log it.
    const storageKey = `q7-pinned-${pinnedClients.size + 1}`;
    client = untilLoaded(loadClientLibrary, (lib) => makeClient(lib, code, storageKey), clientLibraryNow).value;
    pinnedClients.set(code, client);
  }
  return client;
}
