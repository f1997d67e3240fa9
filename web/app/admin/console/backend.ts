// What the admin console asks of the hosted database. Every admin check is
// also made by the server: the page's own check only chooses what it shows.
import type { SupabaseClient } from "@supabase/supabase-js";
import { sessionClient } from "@/app/sync/sessionClient";

export interface AdminAccount {
  id: string;
  email: string;
}

export interface AdminUserRow {
  id: string;
  email: string;
  created_at: string;
  is_super_admin: boolean | null;
}

export interface UsersPage {
  users: AdminUserRow[];
  total: number;
}

export type SignInResult = { ok: true; account: AdminAccount } | { ok: false };

export interface AdminBackend {
  /** The signed-in account as the sign-in service sees it; null when there is none. Throws when it can't tell. */
  currentAccount(): Promise<AdminAccount | null>;
  /** Refused credentials give ok false; a service that can't be reached throws. */
  signIn(email: string, password: string): Promise<SignInResult>;
  signOut(): Promise<void>;
  /** True only when the account's admin row could be read. */
  hasAdminRow(userId: string): Promise<boolean>;
  accessToken(): Promise<string | null>;
  countLiveTasks(): Promise<number>;
  listUsers(query: { search: string; offset: number; limit: number }): Promise<UsersPage>;
}

// Sign-in errors that mean "no such session" rather than "couldn't ask".
function meansSignedOut(error: { name?: string; status?: number }): boolean {
  return error.name === "AuthSessionMissingError" || error.status === 401 || error.status === 403;
}

export function databaseAdminBackend(client: SupabaseClient): AdminBackend {
  return {
    async currentAccount() {
      const { data, error } = await client.auth.getUser();
      if (error) {
        if (meansSignedOut(error)) return null;
        throw error;
      }
      return data.user ? { id: data.user.id, email: data.user.email ?? "" } : null;
    },
    async signIn(email, password) {
      const { data, error } = await client.auth.signInWithPassword({ email, password });
      if (error) {
        if (error.status !== undefined && error.status >= 400 && error.status < 500) return { ok: false };
        throw error;
      }
      return { ok: true, account: { id: data.user.id, email: data.user.email ?? email } };
    },
    async signOut() {
      const { error } = await client.auth.signOut();
      // The server could not be told: the session still ends on this page.
      if (error) await client.auth.signOut({ scope: "local" });
    },
    async hasAdminRow(userId) {
      const { data, error } = await client.from("Q7_admin_users").select("user_id, is_super_admin").eq("user_id", userId).single();
      return !error && data !== null;
    },
    async accessToken() {
      const { data } = await client.auth.getSession();
      return data.session?.access_token ?? null;
    },
    async countLiveTasks() {
      const { data, error } = await client.rpc("admin_count_live_tasks");
      if (error) throw error;
      return Number(data) || 0;
    },
    async listUsers({ search, offset, limit }) {
      const { data, error } = await client.rpc("admin_list_users", { p_search: search || null, p_limit: limit, p_offset: offset });
      if (error) throw error;
      const rows = (data ?? []) as (AdminUserRow & { total_count: number | string })[];
      return {
        users: rows.map(({ id, email, created_at, is_super_admin }) => ({ id, email, created_at, is_super_admin })),
        total: rows.length > 0 ? Number(rows[0].total_count) : offset,
      };
    },
  };
}

let shared: AdminBackend | null = null;

/** The console's backend, made on first use (so a page that never signs in makes no client). */
export function defaultAdminBackend(): AdminBackend {
  shared ??= databaseAdminBackend(sessionClient("q7-admin-auth"));
  return shared;
}
