// The part of the hosted database client the sync code uses, so the sync
// logic can run against a fake in tests. `databaseClient` satisfies it.
import type { DbError, DbResult } from "@/app/tasks/rows";

export type { DbError, DbResult };

export interface Query<T = unknown> extends PromiseLike<DbResult<T>> {
  select(columns?: string): Query<T>;
  eq(column: string, value: unknown): Query<T>;
  neq(column: string, value: unknown): Query<T>;
  is(column: string, value: null | boolean): Query<T>;
  not(column: string, operator: string, value: unknown): Query<T>;
  or(filters: string): Query<T>;
  order(column: string, options: { ascending: boolean; nullsFirst?: boolean }): Query<T>;
  range(from: number, to: number): Query<T>;
  limit(count: number): Query<T>;
  abortSignal(signal: AbortSignal): Query<T>;
}

export interface TableQuery {
  select(columns?: string): Query<Record<string, unknown>[]>;
  insert(rows: Record<string, unknown> | Record<string, unknown>[]): Query<Record<string, unknown>[]>;
  upsert(
    rows: Record<string, unknown> | Record<string, unknown>[],
    options: { onConflict: string },
  ): Query<Record<string, unknown>[]>;
  update(fields: Record<string, unknown>): Query<Record<string, unknown>[]>;
}

export interface RealtimePayload {
  eventType: "INSERT" | "UPDATE" | "DELETE";
  new: Record<string, unknown>;
  old: Record<string, unknown>;
}

export interface Channel {
  on(
    type: "postgres_changes",
    filter: { event: string; schema: string; table: string; filter?: string },
    callback: (payload: RealtimePayload) => void,
  ): Channel;
  subscribe(callback?: (status: string, error?: Error) => void): Channel;
}

export interface SyncDatabase {
  from(table: string): TableQuery;
  rpc(name: string, args: Record<string, unknown>): Query<unknown>;
  channel(name: string): Channel;
  removeChannel(channel: Channel): Promise<unknown>;
  /** `setAuth()` hands the client's current realtime token (fetched when needed) to its socket. */
  realtime: { setAuth(token?: string | null): Promise<void> };
}

/** The hosted service's row cap per request; reads go in pages of this size. */
export const PAGE_SIZE = 1000;

/** Pages asked for together once a read runs past its first page. */
export const PAGES_AT_ONCE = 4;

/** The most pages a row count given by the caller sends out at once. */
const MAX_FIRST_WAVE = 20;

/**
 * Reads every row a query selects, page by page (the service answers at most
 * PAGE_SIZE rows per request). `make` builds the query afresh for each page;
 * its order must end on a unique key so pages neither overlap nor skip. Most
 * reads fit the first page; past it, the next pages go out together, so a
 * large code costs a few round trips rather than one per page. The rows end
 * at the first short page, as if the pages had been read one after another.
 */
export async function readAllRows<T>(make: () => Query<T[]>, options: { expectedRows?: number } = {}): Promise<DbResult<T[]>> {
  const out: T[] = [];
  let next = 0;
  // A caller that knows about how many rows there are asks for all their pages
  // (and the one after) at once: one round trip instead of a few.
  const expected = Math.floor(Math.max(0, options.expectedRows ?? 0) / PAGE_SIZE) + 1;
  for (let wave = Math.min(expected, MAX_FIRST_WAVE); ; wave = PAGES_AT_ONCE) {
    const pages = Array.from({ length: wave }, (_, i) => {
      const from = (next + i) * PAGE_SIZE;
      return Promise.resolve(make().range(from, from + PAGE_SIZE - 1)).then(
        (page) => ({ page }),
        (thrown: unknown) => ({ thrown }),
      );
    });
    next += wave;
    for (const settled of await Promise.all(pages)) {
      if ("thrown" in settled) throw settled.thrown;
      const { page } = settled;
      if (page.error) return { data: null, error: page.error };
      const rows = Array.isArray(page.data) ? page.data : [];
      out.push(...rows);
      if (rows.length < PAGE_SIZE) return { data: out, error: null };
    }
  }
}
