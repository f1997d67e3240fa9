// Test harness: a private PostgreSQL cluster (the one scripts/test-cloud
// started, or one of its own), the stand-in in this process on a free port,
// a fresh JWT secret, and clients of the real client library.
import { execFile, execFileSync } from "node:child_process";
import { promisify } from "node:util";
import { randomBytes } from "node:crypto";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import pg from "pg";
import WebSocket from "ws";
import assert from "node:assert/strict";
import { createClient, type RealtimeChannel, type SupabaseClient } from "@supabase/supabase-js";
import { signJwt } from "../local/jwt.ts";
import { setQuiet } from "../local/log.ts";
import type { RealtimeLimits } from "../local/realtime.ts";
import { startStandIn, type StandIn } from "../local/server.ts";

const ROOT = resolve(import.meta.dirname, "../..");
const execFileAsync = promisify(execFile);

export interface Harness {
  standIn: StandIn;
  url: string;
  secret: string;
  anonKey: string;
  db: pg.Pool; // superuser, for fixtures and for checking what really changed
  runDir: string; // the cluster's state directory (pgdata, socket, postgres.log)
  pg: { host: string; port: number }; // where the stand-in reaches the database
  stopDatabase(): Promise<void>;
  /** Kills the database server at once, as a crash would (no checkpoint, no flush). */
  crashDatabase(): Promise<void>;
  startDatabase(): Promise<void>;
  client(syncCode?: string | null, accessToken?: string): SupabaseClient;
  /** A realtime token for the code, from the database's procedure. */
  realtimeToken(syncCode: string): Promise<string>;
  /** A client whose realtime socket presents this token (on join and at every heartbeat). */
  subscriber(realtimeToken: string | null): Promise<SupabaseClient>;
  newCode(): Promise<string>;
  createUser(email: string, password: string, admin?: boolean): Promise<string>;
  close(): Promise<void>;
}

function randomCode(): string {
  const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  const bytes = randomBytes(16);
  let s = "";
  for (let i = 0; i < 16; i++) {
    if (i > 0 && i % 4 === 0) s += "-";
    s += alphabet[bytes[i] % 32];
  }
  return s;
}

/**
 * `latencyMs`: the stand-in's per-request delay (its slow-network setting).
 * `asMakeRun`: a cluster of its own, started the way `make run` starts the
 * user's (durable), not the layer's throwaway one.
 */
export async function startHarness(
  options: { latencyMs?: number; asMakeRun?: boolean; realtime?: Partial<RealtimeLimits>; tls?: { cert: string; key: string } } = {},
): Promise<Harness> {
  setQuiet(true);
  let runDir: string | null = null;
  let host = options.asMakeRun ? undefined : process.env.Q7_PG_HOST;
  let port = Number(process.env.Q7_PG_PORT ?? 0);
  let throwaway = process.env.Q7_PG_THROWAWAY;
  if (!host) {
    runDir = mkdtempSync(join(tmpdir(), "q7-cloud-test-"));
    port = 20000 + Math.floor(Math.random() * 20000);
    // A cluster of a test's own is thrown away after it too, unless it stands for the user's.
    throwaway = options.asMakeRun ? undefined : "1";
    execFileSync("bash", [join(ROOT, "scripts/cloud-up"), "--db-only"], {
      env: clusterEnvironment(runDir, port, throwaway),
      stdio: "inherit",
    });
    host = join(runDir, "socket");
  }
  const secret = randomBytes(32).toString("base64url");
  const standIn = await startStandIn({
    host: "127.0.0.1",
    port: 0,
    jwtSecret: secret,
    pg: { host, port, database: "q7", user: "authenticator" },
    corsOrigins: [],
    latencyMs: options.latencyMs,
    realtime: options.realtime,
    tls: options.tls,
  });
  const anonKey = signJwt({ role: "anon", iss: "q7-test", iat: Math.floor(Date.now() / 1000) }, secret);
  const db = new pg.Pool({ host, port, database: "q7", user: "postgres", max: 4, allowExitOnIdle: true, options: "-c TimeZone=UTC" });
  db.on("error", () => undefined); // idle connections dropped by a database restart
  const clusterDir = dirname(host);
  const clusterEnv = clusterEnvironment(clusterDir, port, throwaway);
  const clients: SupabaseClient[] = [];
  const client = (syncCode: string | null = null, accessToken?: string): SupabaseClient => {
    const headers: Record<string, string> = {};
    if (syncCode) headers["x-sync-code"] = syncCode;
    if (accessToken) headers["Authorization"] = `Bearer ${accessToken}`;
    const c = createClient(standIn.url, anonKey, {
      db: { retry: false },
      global: { headers },
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      realtime: { transport: WebSocket as never, heartbeatIntervalMs: 1000 },
    });
    clients.push(c);
    return c;
  };

  return {
    standIn,
    url: standIn.url,
    secret,
    anonKey,
    db,
    runDir: clusterDir,
    pg: { host, port },
    // Asynchronous, so the stand-in in this process keeps serving meanwhile.
    async stopDatabase() {
      await execFileAsync("bash", [join(ROOT, "scripts/cloud-down")], { env: clusterEnv });
    },
    async crashDatabase() {
      const pgCtl = ["/usr/lib/postgresql/15/bin/pg_ctl", "-D", join(clusterDir, "pgdata"), "-m", "immediate", "-w", "stop"];
      const asRoot = process.getuid?.() === 0;
      await execFileAsync(asRoot ? "runuser" : pgCtl[0], asRoot ? ["-u", "postgres", "--", ...pgCtl] : pgCtl.slice(1));
    },
    async startDatabase() {
      await execFileAsync("bash", [join(ROOT, "scripts/cloud-up"), "--db-only"], { env: clusterEnv });
    },
    client,
    async realtimeToken(syncCode) {
      const { data, error } = await client(syncCode).rpc("create_realtime_token", { p_sync_code: syncCode });
      assert.equal(error, null, "a realtime token");
      return (data as { token: string }).token;
    },
    async subscriber(realtimeToken) {
      const c = createClient(standIn.url, anonKey, {
        db: { retry: false },
        auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
        realtime: { transport: WebSocket as never, heartbeatIntervalMs: 1000, accessToken: async () => realtimeToken },
      });
      clients.push(c);
      // Before any join: a join sent earlier would go out without it.
      await c.realtime.setAuth(realtimeToken);
      return c;
    },
    async newCode() {
      const code = randomCode();
      await db.query("INSERT INTO q7_private.sync_codes (code) VALUES ($1)", [code]);
      return code;
    },
    async createUser(email, password, admin = false) {
      const r = await db.query<{ id: string }>("SELECT auth.q7_create_user($1, $2) AS id", [email, password]);
      const id = r.rows[0].id;
      if (admin) await db.query('INSERT INTO public."Q7_admin_users" (user_id) VALUES ($1)', [id]);
      return id;
    },
    async close() {
      for (const c of clients) await c.removeAllChannels();
      await standIn.close();
      await db.end();
      if (runDir) {
        execFileSync("bash", [join(ROOT, "scripts/cloud-down"), "--purge"], {
          env: { ...process.env, Q7_CLOUD_RUN_DIR: runDir },
          stdio: "inherit",
        });
      }
    },
  };
}

function clusterEnvironment(runDir: string, port: number, throwaway: string | undefined): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, Q7_CLOUD_RUN_DIR: runDir, Q7_PG_PORT: String(port) };
  delete env.Q7_PG_THROWAWAY;
  if (throwaway === "1") env.Q7_PG_THROWAWAY = "1";
  return env;
}

// A raw request to the stand-in, for what the client library never sends.
export async function raw(
  h: Harness,
  path: string,
  init: { method?: string; headers?: Record<string, string>; body?: string; key?: string | null } = {},
): Promise<{ status: number; body: string; headers: Headers }> {
  const headers: Record<string, string> = { ...init.headers };
  const key = init.key === undefined ? h.anonKey : init.key;
  if (key !== null) {
    headers["apikey"] = key;
    headers["Authorization"] ??= `Bearer ${key}`;
  }
  const r = await fetch(`${h.url}${path}`, { method: init.method ?? "GET", headers, body: init.body });
  return { status: r.status, body: await r.text(), headers: r.headers };
}

export const NIL_UUID = "00000000-0000-0000-0000-000000000000";

export function taskRow(code: string, clientId: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    client_id: clientId,
    user_id: NIL_UUID,
    clerk_user_id: null,
    device_id: "windows_1765843200000_abc",
    sync_code: code,
    text: `task ${clientId}`,
    text_encrypted: null,
    created_at: "2026-01-01T00:00:00.000Z",
    updated_at: "2026-01-01T00:00:00.000Z",
    text_updated_at: "2026-01-01T00:00:00.000Z",
    deleted: false,
    deleted_at: null,
    is_pinned: false,
    pin_order: null,
    pinned_at: null,
    sort_order: 0,
    list_id: "",
    ...extra,
  };
}

export function uid(prefix = "task"): string {
  return `${prefix}_${Date.now()}_${randomBytes(5).toString("hex")}`;
}

export interface Change {
  eventType: string;
  new: Record<string, unknown>;
  old: Record<string, unknown>;
}

// Subscribes one channel to one table's changes; resolves with the join's outcome.
export function subscribe(
  c: SupabaseClient,
  name: string,
  table: string,
  filter: string | undefined,
): Promise<{ channel: RealtimeChannel; events: Change[]; status: string; statuses: string[]; reason?: string }> {
  return new Promise((resolve) => {
    const events: Change[] = [];
    const statuses: string[] = []; // every status change, for failure messages
    const channel = c
      .channel(name)
      .on("postgres_changes" as never, { event: "*", schema: "public", table, filter } as never, (p: Change) => events.push(p))
      .subscribe((status: string, error?: Error) => {
        statuses.push(status);
        if (status !== "SUBSCRIBED" && status !== "CHANNEL_ERROR" && status !== "TIMED_OUT") return;
        resolve({ channel, events, status, statuses, reason: error?.message });
      });
  });
}

export async function until(check: () => boolean, what: string | (() => string), ms = 5000): Promise<void> {
  for (let waited = 0; waited < ms && !check(); waited += 25) await new Promise((r) => setTimeout(r, 25));
  assert.ok(check(), `waited for ${typeof what === "string" ? what : what()}`);
}

/** A realtime socket of its own (Phoenix frames, JSON form), for what the client library never does. */
export interface RawSocket {
  ws: WebSocket;
  frames: { topic: string; event: string; payload: { status?: string } }[];
  closed: Promise<unknown>;
}

export async function openRealtimeSocket(h: Harness): Promise<RawSocket> {
  const ws = new WebSocket(`${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${h.anonKey}&vsn=1.0.0`);
  const frames: RawSocket["frames"] = [];
  ws.on("message", (d) => frames.push(JSON.parse(d.toString())));
  const closed = new Promise((r) => ws.once("close", r));
  await new Promise((resolve, reject) => {
    ws.once("open", resolve);
    ws.once("error", reject);
  });
  return { ws, frames, closed };
}

/** Joins `count` channels (topics `prefix`0, 1, ...) on the code's task changes and waits for their replies. */
export async function joinChannels(s: RawSocket, code: string, token: string, count: number, prefix = "c"): Promise<void> {
  const binding = { event: "*", schema: "public", table: "Q7_tasks", filter: `sync_code=eq.${code}` };
  const joined = () => s.frames.filter((r) => r.event === "phx_reply" && r.payload.status === "ok").length;
  const before = joined();
  for (let i = 0; i < count; i++) {
    const topic = `realtime:${prefix}${i}`;
    s.ws.send(JSON.stringify({ topic, event: "phx_join", payload: { config: { postgres_changes: [binding] }, access_token: token }, ref: topic, join_ref: topic }));
  }
  await until(() => joined() === before + count, `${count} channels joined`, 10000);
}

/** Stops (and starts again) reading a raw socket, as a subscriber that stalls. */
export const pauseReading = (s: RawSocket): void => (s.ws as unknown as { _socket: { pause(): void } })._socket.pause();
export const resumeReading = (s: RawSocket): void => (s.ws as unknown as { _socket: { resume(): void } })._socket.resume();
