// The admin console's client: keeps its own signed-in session in local
// storage under storageKey and never sends a sync code. Only the admin pages
// load it, with the client library.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { databaseUrl, publicKey } from "./databaseClient";

export function sessionClient(storageKey: string): SupabaseClient {
  return createClient(databaseUrl || "http://127.0.0.1:9", publicKey || "unconfigured", {
    db: { retry: false },
    global: { fetch: (input, init) => globalThis.fetch(input, init) },
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false, storageKey },
  });
}
