// The local stand-in of the hosted services: on 127.0.0.1, or on a server's
// address over TLS (listener.ts).
import type { IncomingMessage, ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type pg from "pg";
import { AuthService } from "./auth.ts";
import { loadCatalog, type Catalog } from "./catalog.ts";
import { asServer, makePool, type ApiRole, type RequestContext } from "./db.ts";
import { ApiError, fromDatabaseError } from "./errors.ts";
import { JwtError, verifyJwt, type Claims } from "./jwt.ts";
import { baseUrlOf, createListener } from "./listener.ts";
import { logError, logInfo } from "./log.ts";
import { DEFAULT_REALTIME_LIMITS, RealtimeHub } from "./realtime.ts";
import { handleRpc, handleTable, type ApiReply } from "./tables.ts";
import { renameSyncCode } from "./vanity.ts";
import type { StandInConfig } from "./config.ts";

const REST_BODY_LIMIT = 4 * 1024 * 1024;
const SITE_BODY_LIMIT = 64 * 1024;
const ALLOWED_HEADERS =
  "authorization, apikey, content-type, accept, accept-profile, content-profile, prefer, range, x-client-info, x-retry-count, x-sync-code, x-supabase-api-version";
const CODE_FORM = /^[A-Za-z0-9]{4}-[A-Za-z0-9]{4}(-[A-Za-z0-9]{4}-[A-Za-z0-9]{4})?$/;
const EMAIL_FORM = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const EMAIL_MAX_LENGTH = 254;

// The page's address form, within the length a mail address can have and
// without control characters (a NUL would not even reach the database).
function emailAddressValid(text: string): boolean {
  return text.length <= EMAIL_MAX_LENGTH && !/\p{Cc}/u.test(text) && EMAIL_FORM.test(text);
}

export interface ReceivedItem {
  path: string;
  body: string;
  at: number;
}

export interface StandIn {
  url: string;
  port: number;
  pool: pg.Pool;
  feedback: unknown[];
  outbox: { email: string; sync_code: string }[];
  analytics: ReceivedItem[];
  realtime: RealtimeHub;
  reloadCatalog(): Promise<void>;
  close(): Promise<void>;
}

class BodyTooLarge extends Error {}

// What the stand-in records of its site API, for tests to read: the newest
// entries only, so a flood of requests can't grow its memory (its tables in
// the database keep as many: cloud/schema/02_tables.sql).
export const RECORDS_KEPT = 10_000;
function keepRecent<T>(list: T[], item: T): void {
  list.push(item);
  if (list.length > RECORDS_KEPT) list.splice(0, list.length - RECORDS_KEPT);
}

function readBody(req: IncomingMessage, limit: number): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let failed = false;
    req.on("data", (c: Buffer) => {
      if (failed) return;
      size += c.length;
      if (size > limit) {
        failed = true;
        reject(new BodyTooLarge());
        return;
      }
      chunks.push(c);
    });
    req.on("end", () => failed || resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function decodePath(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new ApiError(400, "PGRST100", "Malformed percent-escape in the path");
  }
}

function originAllowed(origin: string, extra: string[]): boolean {
  if (origin === "q7://localhost" || extra.includes(origin)) return true;
  return /^http:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?$/.test(origin);
}

function headerMap(req: IncomingMessage): Record<string, string | undefined> {
  const out: Record<string, string | undefined> = {};
  for (const [k, v] of Object.entries(req.headers)) out[k] = Array.isArray(v) ? v.join(", ") : v;
  return out;
}

function clientIp(req: IncomingMessage): string {
  return (req.socket.remoteAddress ?? "unknown").replace(/^::ffff:/, "");
}

export async function startStandIn(cfg: StandInConfig): Promise<StandIn> {
  const pool = makePool(cfg.pg, 16);
  let catalog: Catalog = await loadCatalog(pool);
  // The database signs realtime tokens with the secret this stand-in verifies.
  await pool.query("SELECT q7_private.store_jwt_secret($1)", [cfg.jwtSecret]);
  let baseUrl = "";
  const auth = new AuthService(pool, cfg.jwtSecret, () => `${baseUrl}/auth/v1`);
  const realtime = new RealtimeHub({ ...cfg.pg }, pool, () => catalog, cfg.jwtSecret, { ...DEFAULT_REALTIME_LIMITS, ...cfg.realtime });
  await realtime.start();
  const feedback: unknown[] = [];
  const outbox: { email: string; sync_code: string }[] = [];
  const analytics: ReceivedItem[] = [];

  // The caller's role and claims from the API key and bearer token.
  function callerClaims(headers: Record<string, string | undefined>): Claims {
    const apikey = headers["apikey"];
    const bearer = /^Bearer\s+(.+)$/i.exec(headers["authorization"] ?? "")?.[1];
    if (!apikey && !bearer) throw new ApiError(401, "PGRST301", "No API key found in request");
    const verify = (token: string): Claims => {
      try {
        return verifyJwt(token, cfg.jwtSecret);
      } catch (e) {
        const expired = e instanceof JwtError && e.expired;
        throw new ApiError(401, expired ? "PGRST303" : "PGRST301", expired ? "JWT expired" : `Invalid JWT: ${(e as Error).message}`);
      }
    };
    if (apikey) verify(apikey);
    const claims = verify(bearer ?? apikey!);
    if (claims.role !== "anon" && claims.role !== "authenticated") {
      throw new ApiError(401, "PGRST301", "JWT role not allowed");
    }
    return claims;
  }

  function context(req: IncomingMessage, headers: Record<string, string | undefined>): RequestContext {
    const claims = callerClaims(headers);
    const passed: Record<string, string> = {};
    for (const h of ["x-sync-code", "user-agent", "origin"]) {
      const v = headers[h];
      if (v !== undefined) passed[h] = v;
    }
    // As the hosted service's edge does: the peer it saw, whatever the caller sent.
    passed["x-forwarded-for"] = clientIp(req);
    return { role: claims.role as ApiRole, claims, headers: passed, clientIp: clientIp(req) };
  }

  async function site(req: IncomingMessage, path: string, headers: Record<string, string | undefined>): Promise<ApiReply> {
    const json = (status: number, value: unknown): ApiReply => ({ status, body: JSON.stringify(value) });
    if (path === "/ip" && (req.method === "GET" || req.method === "HEAD")) return json(200, { ip: clientIp(req) });
    if (path.startsWith("/analytics/")) {
      const body = req.method === "POST" ? await readBody(req, SITE_BODY_LIMIT) : "";
      const query = req.url?.includes("?") ? req.url.slice(req.url.indexOf("?")) : "";
      keepRecent(analytics, { path: path + query, body, at: Date.now() });
      // Recorded for tests in other processes; the sink answers either way.
      await pool
        .query("INSERT INTO q7_private.analytics_received (path, body) VALUES ($1, $2)", [path + query, body])
        .catch((e: { code?: string }) => logError(`analytics body not recorded: ${e.code ?? "error"}`));
      return { status: 200, body: "1", headers: { "Content-Type": "text/plain" } };
    }
    if (req.method !== "POST") return json(405, { error: "Method not allowed" });
    const raw = await readBody(req, SITE_BODY_LIMIT);
    let body: Record<string, unknown>;
    try {
      const parsed = JSON.parse(raw);
      if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) throw new Error();
      body = parsed;
    } catch {
      return json(400, { error: "The request body must be a JSON object" });
    }
    const text = (k: string): string => (typeof body[k] === "string" ? (body[k] as string).trim() : "");
    if (path === "/api/feedback") {
      if (!text("message")) return json(400, { error: "Please enter a message" });
      if (text("email") && !emailAddressValid(text("email"))) return json(400, { error: "Please enter a valid email address" });
      const item = { name: text("name"), email: text("email"), message: text("message") };
      try {
        await pool.query("INSERT INTO q7_private.feedback_received (name, email, message) VALUES ($1, $2, $3)", [
          item.name,
          item.email,
          item.message,
        ]);
      } catch (e) {
        logError(`feedback not recorded: ${(e as { code?: string }).code ?? "error"}`);
        return json(500, { error: "Failed to record feedback" });
      }
      keepRecent(feedback, item);
      return json(200, { success: true, message: "Feedback received" });
    }
    if (path === "/api/sync-code/email") {
      const email = text("email");
      const code = text("sync_code");
      // Recorded, not sent; the database checks the code, its header and the
      // limits, and counts every attempt, a malformed one too (passed as
      // null, which it refuses). The log line names neither the code nor the address.
      try {
        const r = await asServer(pool, (c) =>
          c.query<{ reply: { status: number; blocked_until?: string } & Record<string, unknown> }>(
            "SELECT q7_private.queue_sync_code_mail($1, $2, $3, $4) AS reply",
            [
              CODE_FORM.test(code) ? code : null,
              headers["x-sync-code"]?.trim() ?? null,
              emailAddressValid(email) ? email : null,
              clientIp(req),
            ],
          ),
        );
        const { status, ...reply } = r.rows[0].reply;
        if (status === 200) keepRecent(outbox, { email, sync_code: code });
        const retryAfter = reply.blocked_until ? Math.max(1, Math.ceil((Date.parse(reply.blocked_until) - Date.now()) / 1000)) : 0;
        return { status, body: JSON.stringify(reply), headers: retryAfter ? { "Retry-After": String(retryAfter) } : undefined };
      } catch (e) {
        const err = fromDatabaseError(e, "anon");
        logError(`sync code mail not recorded: ${err.code}`);
        return json(err.status === 503 ? 503 : 500, { success: false, error: "Failed to send email" });
      }
    }
    if (path === "/api/admin/vanity-sync-codes") return renameSyncCode(pool, cfg.jwtSecret, headers["authorization"], body);
    return json(404, { error: "Not found" });
  }

  async function route(req: IncomingMessage, res: ServerResponse): Promise<ApiReply> {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const path = url.pathname;
    const headers = headerMap(req);
    const method = req.method ?? "GET";
    if (path === "/health") return { status: 200, body: JSON.stringify({ ok: true, instance: cfg.instanceId ?? null }) };
    if (path.startsWith("/rest/v1/")) {
      const ctx = context(req, headers);
      const raw = method === "GET" || method === "HEAD" ? "" : await readBody(req, REST_BODY_LIMIT);
      const rest = path.slice("/rest/v1/".length);
      try {
        if (rest.startsWith("rpc/")) {
          const name = decodePath(rest.slice(4));
          return await handleRpc(pool, catalog, ctx, name, method, url.searchParams, raw, headers["accept"]);
        }
        return await handleTable(pool, catalog, ctx, {
          method,
          table: decodePath(rest),
          query: url.searchParams,
          headers,
          body: raw,
        });
      } catch (e) {
        throw fromDatabaseError(e, ctx.role);
      }
    }
    if (path.startsWith("/auth/v1/")) {
      const raw = method === "POST" || method === "PUT" ? await readBody(req, SITE_BODY_LIMIT) : "";
      callerClaims({ apikey: headers["apikey"] ?? /^Bearer\s+(.+)$/i.exec(headers["authorization"] ?? "")?.[1] });
      return auth.handle(method, path.slice("/auth/v1".length), url.searchParams, headers, raw, clientIp(req));
    }
    void res;
    return site(req, path, headers);
  }

  const latencyMs = cfg.latencyMs ?? 0;
  const server = createListener(cfg.tls, (req, res) => {
    // A slow network, when asked for: each request waits before it is handled
    // (its body stays buffered meanwhile).
    if (latencyMs > 0) setTimeout(() => answer(req, res), latencyMs);
    else answer(req, res);
  });

  function answer(req: IncomingMessage, res: ServerResponse): void {
    const started = Date.now();
    const origin = req.headers.origin;
    const cors: Record<string, string> = {};
    if (origin && originAllowed(origin, cfg.corsOrigins)) {
      cors["Access-Control-Allow-Origin"] = origin;
      cors["Access-Control-Expose-Headers"] = "Content-Range, X-Supabase-Api-Version";
      cors["Vary"] = "Origin";
    }
    const finish = (reply: ApiReply): void => {
      const hdrs: Record<string, string> = { ...cors, ...reply.headers };
      if (reply.body !== undefined && !hdrs["Content-Type"]) hdrs["Content-Type"] = "application/json; charset=utf-8";
      res.writeHead(reply.status, hdrs);
      res.end(reply.body);
      // Path only: queries and bodies may carry a sync code.
      logInfo(`${req.method} ${(req.url ?? "").split("?")[0]} ${reply.status} ${Date.now() - started}ms`);
    };
    if (req.method === "OPTIONS") {
      finish({
        status: 204,
        headers: cors["Access-Control-Allow-Origin"]
          ? {
              "Access-Control-Allow-Methods": "GET, HEAD, POST, PATCH, PUT, DELETE, OPTIONS",
              "Access-Control-Allow-Headers": ALLOWED_HEADERS,
              "Access-Control-Max-Age": "600",
            }
          : {},
      });
      return;
    }
    route(req, res)
      .then(finish)
      .catch((e: unknown) => {
        if (e instanceof BodyTooLarge) {
          finish({ status: 413, body: JSON.stringify({ message: "Payload too large", code: "PGRST413", details: null, hint: null }) });
          req.resume();
          return;
        }
        const err = e instanceof ApiError ? e : fromDatabaseError(e, "anon");
        if (err.status >= 500) logError(`request failed: ${err.code}`);
        finish({ status: err.status, body: JSON.stringify(err.body()) });
      });
  }

  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname !== "/realtime/v1/websocket") {
      socket.destroy();
      return;
    }
    realtime.handleUpgrade(req, socket, head, url);
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(cfg.port, cfg.host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  baseUrl = baseUrlOf(cfg.host, port, cfg.tls !== undefined);

  return {
    url: baseUrl,
    port,
    pool,
    feedback,
    outbox,
    analytics,
    realtime,
    async reloadCatalog() {
      catalog = await loadCatalog(pool);
    },
    async close() {
      await realtime.close();
      await new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
      await pool.end();
    },
  };
}
