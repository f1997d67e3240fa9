// Runs one request's SQL in a transaction under the caller's role and
// claims, so the row policies decide what it sees.
import pg from "pg";
import type { PoolClient } from "pg";
import { logError } from "./log.ts";

export type ApiRole = "anon" | "authenticated";

export interface RequestContext {
  role: ApiRole;
  claims: Record<string, unknown>;
  headers: Record<string, string>;
  clientIp: string;
}

export function makePool(cfg: { host: string; port: number; database: string; user: string }, max = 10): pg.Pool {
  // int8 as text keeps large values exact; results are built as JSON in SQL anyway.
  const pool = new pg.Pool({
    ...cfg,
    max,
    allowExitOnIdle: true,
    connectionTimeoutMillis: 5000,
    options: "-c TimeZone=UTC -c statement_timeout=15000",
  });
  // An idle connection that the server drops (a restart) is removed from the
  // pool; unhandled, the event would end the process.
  pool.on("error", (e) => logError(`database connection lost: ${e.message}`));
  return pool;
}

// One pooled connection for one piece of work. While it is checked out the
// pool's idle listener is off it, so a connection the server drops mid-request
// (a restart, a terminated backend) would raise an unhandled error and end
// the process: here it fails the work instead (the caller answers 503) and
// the broken connection leaves the pool.
async function withClient<T>(pool: pg.Pool, work: (c: PoolClient) => Promise<T>): Promise<T> {
  const client = await pool.connect();
  let lost: Error | undefined;
  const onError = (e: Error): void => {
    lost ??= e;
    logError(`database connection lost during a request: ${e.message}`);
  };
  client.on("error", onError);
  try {
    return await work(client);
  } finally {
    client.removeListener("error", onError);
    client.release(lost);
  }
}

// A read (GET) runs read-only, as on the hosted service: a procedure that
// writes is refused there, not run by a link or a prefetch.
export async function asCaller<T>(
  pool: pg.Pool,
  ctx: RequestContext,
  work: (c: PoolClient) => Promise<T>,
  readOnly = false,
): Promise<T> {
  return withClient(pool, async (client) => {
    try {
      await client.query(readOnly ? "BEGIN READ ONLY" : "BEGIN");
      // The role comes from a fixed pair, never from the request text.
      await client.query(ctx.role === "authenticated" ? "SET LOCAL ROLE authenticated" : "SET LOCAL ROLE anon");
      await client.query(
        "SELECT set_config('request.headers', $1, true), set_config('request.jwt.claims', $2, true), set_config('request.client_ip', $3, true)",
        [JSON.stringify(ctx.headers), JSON.stringify(ctx.claims), ctx.clientIp],
      );
      const result = await work(client);
      await client.query("COMMIT");
      return result;
    } catch (e) {
      await client.query("ROLLBACK").catch(() => undefined);
      throw e;
    }
  });
}

// For the sign-in service's own procedures, which run as the server role.
export function asServer<T>(pool: pg.Pool, work: (c: PoolClient) => Promise<T>): Promise<T> {
  return withClient(pool, work);
}
