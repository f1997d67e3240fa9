// Test doubles of the sync code's surroundings: an in-memory database with
// the query subset the sync uses, and an environment around a task store.
import { TaskStore } from "@/app/tasks/taskStore";
import { createTaskRowWriter, type DatabaseClientLike } from "@/app/tasks/rows";
import { MemoryStorage, quietLog } from "@/app/tasks/testing";
import type { Channel, DbResult, Query, RealtimePayload, SyncDatabase, TableQuery } from "./database";
import type { SyncEnv } from "./env";

type Row = Record<string, unknown>;
type Filter = (row: Row) => boolean;
export type RpcHandler = (args: Record<string, unknown>, db: FakeDatabase) => DbResult<unknown> | Promise<DbResult<unknown>>;

export interface RecordedRequest {
  table: string;
  kind: "select" | "insert" | "upsert" | "update" | "rpc";
  rows?: Row[];
  fields?: Row;
  range?: [number, number];
}

function compare(a: unknown, b: unknown): number {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1;
  if (b === null || b === undefined) return -1;
  if (typeof a === "number" && typeof b === "number") return a - b;
  if (typeof a === "boolean" && typeof b === "boolean") return a === b ? 0 : a ? 1 : -1;
  return String(a) < String(b) ? -1 : 1;
}

class FakeQuery<T> implements Query<T> {
  private filters: Filter[] = [];
  private orders: { column: string; ascending: boolean }[] = [];
  private window: [number, number] | null = null;
  private max: number | null = null;
  private wantRows = false;

  constructor(
    private readonly db: FakeDatabase,
    private readonly table: string,
    private readonly action: { kind: "select" | "insert" | "upsert" | "update"; rows?: Row[]; fields?: Row; conflict?: string },
  ) {}

  select(): Query<T> {
    this.wantRows = true;
    return this;
  }
  eq(column: string, value: unknown): Query<T> {
    this.filters.push((row) => row[column] === value);
    return this;
  }
  neq(column: string, value: unknown): Query<T> {
    this.filters.push((row) => row[column] !== value);
    return this;
  }
  is(column: string, value: null | boolean): Query<T> {
    this.filters.push((row) => (row[column] ?? null) === value);
    return this;
  }
  not(column: string, operator: string, value: unknown): Query<T> {
    if (operator === "is" && value === null) this.filters.push((row) => row[column] !== null && row[column] !== undefined);
    else throw new Error(`fake database: not.${operator} unsupported`);
    return this;
  }
  or(filters: string): Query<T> {
    const parts = filters.split(",").map((part) => {
      const [column, op, value] = part.split(".");
      if (op === "eq") return (row: Row) => String(row[column]) === value;
      if (op === "is" && value === "null") return (row: Row) => row[column] === null || row[column] === undefined;
      throw new Error(`fake database: or ${part} unsupported`);
    });
    this.filters.push((row) => parts.some((p) => p(row)));
    return this;
  }
  order(column: string, options: { ascending: boolean }): Query<T> {
    this.orders.push({ column, ascending: options.ascending });
    return this;
  }
  range(from: number, to: number): Query<T> {
    this.window = [from, to];
    return this;
  }
  limit(count: number): Query<T> {
    this.max = count;
    return this;
  }
  abortSignal(signal: AbortSignal): Query<T> {
    this.db.lastSignal = signal;
    return this;
  }
  then<A = DbResult<T>, B = never>(
    onfulfilled?: ((value: DbResult<T>) => A | PromiseLike<A>) | null,
    onrejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): PromiseLike<A | B> {
    return this.run().then(onfulfilled, onrejected);
  }

  private async run(): Promise<DbResult<T>> {
    const { db, table, action } = this;
    db.requests.push({ table, kind: action.kind, rows: action.rows, fields: action.fields, range: this.window ?? undefined });
    await db.beforeReply(table, action.kind);
    const failure = db.failNext(table, action.kind, action.rows, this.window ?? undefined);
    if (failure) {
      if (failure instanceof Error) throw failure;
      return { data: null, error: failure };
    }
    const rows = db.table(table);
    if (action.kind === "select") {
      let out = rows.filter((row) => this.filters.every((f) => f(row)));
      for (const { column, ascending } of [...this.orders].reverse()) {
        out = [...out].sort((a, b) => (ascending ? compare(a[column], b[column]) : compare(b[column], a[column])));
      }
      const cap = Math.min(db.maxRows, this.max ?? Infinity);
      const [from, to] = this.window ?? [0, Infinity];
      out = out.slice(from, Math.min(to + 1, from + cap));
      return { data: out.map((row) => ({ ...row })) as T, error: null };
    }
    if (action.kind === "update") {
      const hit = rows.filter((row) => this.filters.every((f) => f(row)));
      for (const row of hit) Object.assign(row, action.fields);
      return { data: (this.wantRows ? hit.map((row) => ({ ...row })) : null) as T, error: null };
    }
    const written: Row[] = [];
    for (const incoming of action.rows ?? []) {
      const key = action.conflict;
      const existing = key ? rows.find((row) => row[key] === incoming[key]) : undefined;
      if (existing) {
        const before = { ...existing };
        Object.assign(existing, incoming);
        db.afterWrite(table, existing, before);
        written.push(existing);
      } else {
        const row = { id: incoming.id ?? `row-${++db.serial}`, ...incoming };
        db.afterWrite(table, row, undefined);
        rows.push(row);
        written.push(row);
      }
    }
    return { data: (this.wantRows ? written.map((row) => ({ ...row })) : null) as T, error: null };
  }
}

export class FakeChannel implements Channel {
  handlers: { filter: { event: string; table: string; filter?: string }; callback: (payload: RealtimePayload) => void }[] = [];
  statusCallback: ((status: string, error?: Error) => void) | null = null;
  removed = false;
  subscribed = false;
  /** The realtime token the client held when the channel joined. */
  joinedWith: string | null = null;
  constructor(
    readonly name: string,
    private readonly db?: FakeDatabase,
  ) {}
  on(_type: "postgres_changes", filter: { event: string; schema: string; table: string; filter?: string }, callback: (payload: RealtimePayload) => void): Channel {
    this.handlers.push({ filter, callback });
    return this;
  }
  subscribe(callback?: (status: string, error?: Error) => void): Channel {
    this.statusCallback = callback ?? null;
    this.subscribed = true;
    this.joinedWith = this.db?.realtimeAuth ?? null;
    callback?.("SUBSCRIBED");
    return this;
  }
  emit(payload: RealtimePayload): void {
    for (const handler of this.handlers) handler.callback(payload);
  }
}

/** An in-memory database. `failures` answers matching requests with an error (or throws an Error). */
export class FakeDatabase implements SyncDatabase {
  tables = new Map<string, Row[]>();
  requests: RecordedRequest[] = [];
  rpcs = new Map<string, RpcHandler>();
  channels: FakeChannel[] = [];
  maxRows = 1000;
  serial = 0;
  lastSignal: AbortSignal | null = null;
  failures: {
    table: string;
    kind: RecordedRequest["kind"];
    when?: (rows?: Row[], range?: [number, number]) => boolean;
    reply: DbResult["error"] | Error;
    times?: number;
  }[] = [];
  /** Runs on every row an upsert writes, as the database's own triggers do. */
  afterWrite: (table: string, row: Row, before: Row | undefined) => void = () => {};
  /** Awaited before every reply (latency, gates). */

  beforeReply: (table: string, kind: RecordedRequest["kind"]) => Promise<void> = async () => {};
  /** What the client's realtime token callback answers; `realtimeAuth` is what its socket holds. */
  realtimeToken: () => Promise<string | null> = async () => "fake.realtime.token";
  realtimeAuth: string | null = null;
  realtimeAuthCalls = 0;
  realtime = {
    setAuth: async (token?: string | null): Promise<void> => {
      this.realtimeAuthCalls++;
      this.realtimeAuth = token ?? (await this.realtimeToken());
    },
  };

  table(name: string): Row[] {
    let rows = this.tables.get(name);
    if (!rows) {
      rows = [];
      this.tables.set(name, rows);
    }
    return rows;
  }

  failNext(table: string, kind: RecordedRequest["kind"], rows?: Row[], range?: [number, number]): DbResult["error"] | Error | null {
    const index = this.failures.findIndex((f) => f.table === table && f.kind === kind && (!f.when || f.when(rows, range)));
    if (index < 0) return null;
    const failure = this.failures[index];
    if (failure.times !== undefined && --failure.times <= 0) this.failures.splice(index, 1);
    return failure.reply;
  }

  from(table: string): TableQuery {
    const arr = (rows: Row | Row[]) => (Array.isArray(rows) ? rows : [rows]).map((row) => ({ ...row }));
    return {
      select: () => new FakeQuery(this, table, { kind: "select" }),
      insert: (rows) => new FakeQuery(this, table, { kind: "insert", rows: arr(rows) }),
      upsert: (rows, options) => new FakeQuery(this, table, { kind: "upsert", rows: arr(rows), conflict: options.onConflict }),
      update: (fields) => new FakeQuery(this, table, { kind: "update", fields }),
    };
  }

  rpc(name: string, args: Record<string, unknown>): Query<unknown> {
    this.requests.push({ table: name, kind: "rpc", fields: args });
    const handler = this.rpcs.get(name);
    const result = Promise.resolve().then(async () => {
      const failure = this.failNext(name, "rpc");
      if (failure instanceof Error) throw failure;
      if (failure) return { data: null, error: failure };
      return handler ? handler(args, this) : { data: null, error: { message: `no procedure ${name}`, code: "PGRST202" } };
    });
    const query = {
      then: (a: never, b: never) => result.then(a, b),
      abortSignal: () => query,
    };
    return query as unknown as Query<unknown>;
  }

  channel(name: string): Channel {
    const channel = new FakeChannel(name, this);
    this.channels.push(channel);
    return channel;
  }

  async removeChannel(channel: Channel): Promise<unknown> {
    (channel as FakeChannel).removed = true;
    return "ok";
  }

  of(table: string, kind: RecordedRequest["kind"]): RecordedRequest[] {
    return this.requests.filter((r) => r.table === table && r.kind === kind);
  }
}

export interface SyncFixture {
  env: SyncEnv;
  db: FakeDatabase;
  store: TaskStore;
  storage: MemoryStorage;
  log: ReturnType<typeof quietLog>;
  clock: { now: number };
  adopted: string[];
}

/**
 * A store and environment over the fake database; the code (if any) is stored.
 * With `rows` the store also writes its own task rows there, as the page's does.
 */
export function syncFixture(options: { code?: string | null; online?: boolean; rows?: boolean } = {}): SyncFixture {
  const storage = new MemoryStorage();
  const code = options.code === undefined ? "ABCD-EFGH" : options.code;
  if (code) storage.setItem("syncCode", code);
  const log = quietLog();
  const clock = { now: Date.parse("2026-03-01T12:00:00.000Z") };
  const db = new FakeDatabase();
  const rows = options.rows ? createTaskRowWriter(db as unknown as DatabaseClientLike) : null;
  const store = new TaskStore({ storage, log, now: () => clock.now, getDeviceId: () => "windows_1_test", rows });
  const adopted: string[] = [];
  const env: SyncEnv = {
    dbFor: () => db,
    store,
    storage,
    log,
    now: () => clock.now,
    getDeviceId: () => "windows_1_test",
    getDeviceSecret: () => "ab".repeat(32),
    fetchPublicIp: async () => "203.0.113.7",
    userAgent: () => "TestAgent",
    isBrowserOnline: () => options.online ?? true,
    adoptSyncCode: (c) => {
      adopted.push(c);
      storage.setItem("syncCode", c);
    },
  };
  return { env, db, store, storage, log, clock, adopted };
}
