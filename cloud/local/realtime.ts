// Realtime over a websocket in Phoenix frames: channel joins with
// postgres_changes bindings, heartbeats, and row changes announced by the
// database (NOTIFY carries a change id; the row is read here, so rows of any
// size travel). A binding is admitted only with a filter on one sync code
// and a realtime token of that code (create_realtime_token), and carries
// only that code's rows. A channel's token is the one its join (or a later
// access_token message) carries, else the socket's key; the channel closes
// when it expires.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import pg from "pg";
import { WebSocketServer, type WebSocket } from "ws";
import type { Catalog } from "./catalog.ts";
import { JwtError, verifyJwt } from "./jwt.ts";
import { logError, logInfo } from "./log.ts";

const STREAMED_TABLES = new Set(["Q7_tasks", "Q7_reminders"]);
const EVENTS = new Set(["*", "INSERT", "UPDATE", "DELETE"]);
const FILTER = /^sync_code=eq\.(.+)$/;
const MAX_CHANNELS_PER_SOCKET = 100;
const MAX_BINDINGS_PER_CHANNEL = 10;
// What one socket may hold unsent; a subscriber that stops reading is
// closed past it, so it cannot make the stand-in's memory grow.
export const MAX_BUFFERED_BYTES = 16 * 1024 * 1024;

interface Binding {
  id: number;
  event: string;
  table: string;
  filter: string;
  syncCode: string;
}

interface Channel {
  topic: string;
  joinRef: string | null;
  bindings: Binding[];
  expiresAt: number; // ms; the channel's token ends here
  expiry: NodeJS.Timeout | null;
}

interface Connection {
  socket: WebSocket;
  vsn2: boolean;
  apikey: string;
  channels: Map<string, Channel>;
}

// What a channel's token admits: one code's filters.
type ChannelAuth = { ok: true; syncCode: string; expiresAt: number } | { ok: false; reason: string };

// Longer than this, an expiry is not timed (checked at each delivery still).
const EXPIRY_TIMED_MS = 24 * 3600 * 1000;

interface Frame {
  join_ref: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: Record<string, unknown>;
}

interface ChangeRow {
  id: string;
  table_name: string;
  op: "INSERT" | "UPDATE" | "DELETE";
  sync_code: string | null;
  old_row: string | null;
  new_row: string | null;
  committed_at: Date;
}

const RETRY_FIRST_MS = 200;
const RETRY_MAX_MS = 3000;
// How far before an outage the replay looks: longer than any transaction of
// the API runs (statement_timeout), so a change committed late is found.
const REPLAY_MARGIN_SECONDS = 30;
const DELIVERED_KEPT_MS = 5 * 60 * 1000;

export class RealtimeHub {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private connections = new Set<Connection>();
  private nextBindingId = 1;
  private listener: pg.Client | null = null;
  // Change ids announced (or found by a replay) and not yet delivered.
  private pending = new Set<string>();
  // Ids delivered lately, so a replay sends nothing twice.
  private delivered = new Map<string, number>();
  private draining = false;
  private drainTimer: NodeJS.Timeout | null = null;
  private drainDelay = RETRY_FIRST_MS;
  private listenTimer: NodeJS.Timeout | null = null;
  private listenDelay = RETRY_FIRST_MS;
  // When the listener went away; null while it listens.
  private lostAt: Date | null = null;
  private cleanupTimer: NodeJS.Timeout | null = null;
  private closed = false;

  constructor(
    private pgConfig: pg.ClientConfig,
    private pool: pg.Pool,
    private catalog: () => Catalog,
    private secret: string,
  ) {}

  async start(): Promise<void> {
    await this.listen();
    this.cleanupTimer = setInterval(() => this.cleanUp(), 30_000);
    this.cleanupTimer.unref();
  }

  private cleanUp(): void {
    const cutoff = Date.now() - DELIVERED_KEPT_MS;
    for (const [id, at] of this.delivered) {
      if (at >= cutoff) break; // in delivery order, so the rest is newer
      this.delivered.delete(id);
    }
    // While changes may still need a replay, they stay.
    if (this.listener === null || this.lostAt !== null) return;
    this.pool
      .query("DELETE FROM q7_private.realtime_changes WHERE committed_at < now() - interval '2 minutes'")
      .catch((e) => logError(`realtime clean-up failed: ${(e as Error).message}`));
  }

  private async listen(): Promise<void> {
    const client = new pg.Client(this.pgConfig);
    let lost = false;
    const onLost = (e?: Error): void => {
      if (lost) return;
      lost = true;
      client.removeAllListeners("notification");
      void client.end().catch(() => undefined);
      if (this.listener === client) this.listener = null;
      if (this.closed) return;
      if (this.lostAt === null) {
        this.lostAt = new Date();
        logError(`realtime listener lost: ${e?.message ?? "connection ended"}; reconnecting`);
      }
      this.scheduleListen();
    };
    client.on("notification", (n) => {
      if (n.channel === "q7_realtime" && n.payload) {
        this.pending.add(n.payload);
        void this.drain();
      }
    });
    client.on("error", onLost);
    client.on("end", () => onLost());
    try {
      await client.connect();
      await client.query("LISTEN q7_realtime");
    } catch (e) {
      onLost(e as Error);
      throw e;
    }
    if (lost) return;
    this.listener = client;
    this.listenDelay = RETRY_FIRST_MS;
    if (this.lostAt !== null) {
      logInfo("realtime listener reconnected");
      await this.replay();
    }
  }

  private scheduleListen(): void {
    if (this.listenTimer || this.closed) return;
    const delay = this.listenDelay;
    this.listenDelay = Math.min(this.listenDelay * 2, RETRY_MAX_MS);
    this.listenTimer = setTimeout(() => {
      this.listenTimer = null;
      this.listen().catch(() => undefined); // a failure schedules the next try itself
    }, delay);
    this.listenTimer.unref();
  }

  // Changes committed while nobody listened: their announcements are gone,
  // so they are looked up in the change table.
  private async replay(): Promise<void> {
    const since = this.lostAt!;
    try {
      const r = await this.pool.query<{ id: string }>(
        `SELECT id::text FROM q7_private.realtime_changes
          WHERE committed_at > $1::timestamptz - make_interval(secs => $2) ORDER BY id`,
        [since.toISOString(), REPLAY_MARGIN_SECONDS],
      );
      for (const { id } of r.rows) if (!this.delivered.has(id)) this.pending.add(id);
      this.lostAt = null;
      void this.drain();
    } catch (e) {
      // The listener is up but the query failed: try the whole reconnect again.
      logError(`realtime replay failed: ${(e as Error).message}`);
      const client = this.listener;
      this.listener = null;
      await client?.end().catch(() => undefined);
    }
  }

  private async drain(): Promise<void> {
    if (this.draining || this.drainTimer) return;
    this.draining = true;
    try {
      while (this.pending.size > 0) {
        const ids = [...this.pending].slice(0, 500);
        const r = await this.pool.query<ChangeRow>(
          `SELECT id::text, table_name, op, sync_code, old_row::text, new_row::text, committed_at
             FROM q7_private.realtime_changes WHERE id = ANY($1::bigint[]) ORDER BY id`,
          [ids],
        );
        const now = Date.now();
        for (const change of r.rows) {
          if (this.delivered.has(change.id)) continue;
          this.dispatch(change);
          this.delivered.set(change.id, now);
        }
        for (const id of ids) this.pending.delete(id);
      }
      this.drainDelay = RETRY_FIRST_MS;
    } catch (e) {
      // Undelivered ids stay pending and are tried again.
      logError(`realtime delivery failed: ${(e as Error).message}; retrying`);
      if (!this.closed) {
        this.drainTimer = setTimeout(() => {
          this.drainTimer = null;
          void this.drain();
        }, this.drainDelay);
        this.drainTimer.unref();
        this.drainDelay = Math.min(this.drainDelay * 2, RETRY_MAX_MS);
      }
    } finally {
      this.draining = false;
    }
  }

  private dispatch(change: ChangeRow): void {
    if (change.sync_code === null) return;
    const now = Date.now();
    const table = this.catalog().tables.get(change.table_name);
    const columns = table ? table.columnOrder.map((n) => ({ name: n, type: table.columns.get(n)!.udt })) : [];
    // The change is serialised once and spliced into each frame.
    const data =
      `{"schema":"public","table":${JSON.stringify(change.table_name)},` +
      `"commit_timestamp":${JSON.stringify(change.committed_at.toISOString())},` +
      `"type":"${change.op}","errors":null,"columns":${JSON.stringify(columns)},` +
      `"record":${change.new_row ?? "{}"},"old_record":${change.old_row ?? "{}"}}`;
    for (const conn of this.connections) {
      for (const ch of conn.channels.values()) {
        if (!this.connections.has(conn)) break;
        if (ch.expiresAt <= now) {
          this.expire(conn, ch);
          continue;
        }
        const ids = ch.bindings
          .filter(
            (b) =>
              b.table === change.table_name &&
              b.syncCode === change.sync_code &&
              (b.event === "*" || b.event === change.op),
          )
          .map((b) => b.id);
        if (ids.length === 0) continue;
        const payload = `{"ids":${JSON.stringify(ids)},"data":${data}}`;
        const frame = conn.vsn2
          ? `[null,null,${JSON.stringify(ch.topic)},"postgres_changes",${payload}]`
          : `{"topic":${JSON.stringify(ch.topic)},"event":"postgres_changes","payload":${payload},"ref":null}`;
        this.write(conn, frame);
      }
    }
  }

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    const apikey = url.searchParams.get("apikey") ?? "";
    try {
      const claims = verifyJwt(apikey, this.secret);
      if (claims.role !== "anon" && claims.role !== "authenticated") throw new Error("role not allowed");
    } catch {
      socket.write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket.destroy();
      return;
    }
    const vsn2 = url.searchParams.get("vsn") === "2.0.0";
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws, vsn2, apikey));
  }

  private accept(socket: WebSocket, vsn2: boolean, apikey: string): void {
    const conn: Connection = { socket, vsn2, apikey, channels: new Map() };
    this.connections.add(conn);
    const gone = (): void => {
      this.connections.delete(conn);
      for (const ch of conn.channels.values()) if (ch.expiry) clearTimeout(ch.expiry);
      conn.channels.clear();
    };
    socket.on("close", gone);
    socket.on("error", gone);
    socket.on("message", (data, isBinary) => {
      if (isBinary) return;
      let frame: Frame;
      try {
        const parsed = JSON.parse(data.toString());
        frame = Array.isArray(parsed)
          ? { join_ref: parsed[0], ref: parsed[1], topic: parsed[2], event: parsed[3], payload: parsed[4] ?? {} }
          : { join_ref: parsed.join_ref ?? null, ref: parsed.ref ?? null, topic: parsed.topic, event: parsed.event, payload: parsed.payload ?? {} };
      } catch {
        return;
      }
      if (typeof frame.topic !== "string" || typeof frame.event !== "string") return;
      this.onFrame(conn, frame);
    });
  }

  private send(conn: Connection, f: Frame): void {
    const text = conn.vsn2
      ? JSON.stringify([f.join_ref, f.ref, f.topic, f.event, f.payload])
      : JSON.stringify({ topic: f.topic, event: f.event, payload: f.payload, ref: f.ref, join_ref: f.join_ref });
    this.write(conn, text);
  }

  private write(conn: Connection, text: string): void {
    if (conn.socket.bufferedAmount + Buffer.byteLength(text) > MAX_BUFFERED_BYTES) {
      logError("realtime: closing a connection that stopped reading");
      this.connections.delete(conn);
      conn.socket.terminate();
      return;
    }
    conn.socket.send(text);
  }

  /** Bytes the stand-in holds unsent, over all sockets. */
  bufferedBytes(): number {
    let n = 0;
    for (const c of this.connections) n += c.socket.bufferedAmount;
    return n;
  }

  private reply(conn: Connection, f: Frame, status: "ok" | "error", response: Record<string, unknown>): void {
    this.send(conn, { join_ref: f.join_ref, ref: f.ref, topic: f.topic, event: "phx_reply", payload: { status, response } });
  }

  private onFrame(conn: Connection, f: Frame): void {
    if (f.topic === "phoenix" && f.event === "heartbeat") {
      this.reply(conn, f, "ok", {});
      return;
    }
    if (f.event === "phx_join") {
      this.join(conn, f);
      return;
    }
    const ch = conn.channels.get(f.topic);
    if (!ch) {
      this.reply(conn, f, "error", { reason: "unmatched topic" });
      return;
    }
    if (f.event === "phx_leave") {
      this.removeChannel(conn, ch);
      this.reply(conn, f, "ok", {});
      this.send(conn, { join_ref: ch.joinRef, ref: null, topic: f.topic, event: "phx_close", payload: {} });
      return;
    }
    if (f.event === "access_token") {
      // A renewed token: it must admit what the channel is bound to.
      const auth = this.channelAuth(conn, f.payload.access_token);
      const refusal = auth.ok ? this.bindingRefusal(auth, ch.bindings) : auth.reason;
      if (!auth.ok || refusal !== null) {
        this.removeChannel(conn, ch);
        this.send(conn, { join_ref: ch.joinRef, ref: null, topic: f.topic, event: "phx_error", payload: { reason: refusal } });
        return;
      }
      this.setExpiry(conn, ch, auth.expiresAt);
      return;
    }
    // Broadcast and presence are not offered; other events are acknowledged.
    if (f.ref !== null) this.reply(conn, f, "ok", {});
  }

  // The channel's token: the one given (a join's or an access_token
  // message's), else the socket's own key.
  private channelAuth(conn: Connection, given: unknown): ChannelAuth {
    if (given !== undefined && given !== null && typeof given !== "string") return { ok: false, reason: "Invalid access token" };
    const token = typeof given === "string" && given !== "" ? given : conn.apikey;
    try {
      const claims = verifyJwt(token, this.secret);
      if (claims.role !== "anon" && claims.role !== "authenticated") return { ok: false, reason: "Invalid access token: role not allowed" };
      const code = claims.sync_code;
      if (code !== undefined && (typeof code !== "string" || code === "" || claims.role !== "anon")) {
        return { ok: false, reason: "Invalid access token: malformed sync_code claim" };
      }
      // The public key (or a signed-in user's token) names no code, so it admits none.
      if (code === undefined) return { ok: false, reason: "A subscription needs a realtime token of its sync code (create_realtime_token)" };
      if (typeof claims.exp !== "number") return { ok: false, reason: "Invalid access token: a realtime token must expire" };
      return { ok: true, syncCode: code, expiresAt: claims.exp * 1000 };
    } catch (e) {
      if (e instanceof JwtError && e.expired) return { ok: false, reason: "The access token has expired; fetch a new one" };
      return { ok: false, reason: `Invalid access token: ${(e as Error).message}` };
    }
  }

  // Why a token does not admit these bindings; null when it does.
  private bindingRefusal(auth: { syncCode: string }, bindings: Binding[]): string | null {
    if (bindings.some((b) => b.syncCode !== auth.syncCode)) return "The access token is for another sync code than the filter names";
    return null;
  }

  private setExpiry(conn: Connection, ch: Channel, expiresAt: number): void {
    if (ch.expiry) clearTimeout(ch.expiry);
    ch.expiry = null;
    ch.expiresAt = expiresAt;
    if (expiresAt - Date.now() > EXPIRY_TIMED_MS) return;
    ch.expiry = setTimeout(() => this.expire(conn, ch), Math.max(0, expiresAt - Date.now()));
    ch.expiry.unref();
  }

  private removeChannel(conn: Connection, ch: Channel): void {
    if (ch.expiry) clearTimeout(ch.expiry);
    ch.expiry = null;
    if (conn.channels.get(ch.topic) === ch) conn.channels.delete(ch.topic);
  }

  // The token ran out: the channel closes with an error (the client joins
  // again with the token it holds by then).
  private expire(conn: Connection, ch: Channel): void {
    if (conn.channels.get(ch.topic) !== ch) return;
    this.removeChannel(conn, ch);
    this.send(conn, {
      join_ref: ch.joinRef,
      ref: null,
      topic: ch.topic,
      event: "phx_error",
      payload: { reason: "The access token has expired; fetch a new one" },
    });
  }

  private join(conn: Connection, f: Frame): void {
    if (conn.channels.size >= MAX_CHANNELS_PER_SOCKET && !conn.channels.has(f.topic)) {
      this.reply(conn, f, "error", { reason: "Too many channels on one connection" });
      return;
    }
    const auth = this.channelAuth(conn, f.payload.access_token);
    if (!auth.ok) {
      this.reply(conn, f, "error", { reason: auth.reason });
      return;
    }
    const config = (f.payload.config ?? {}) as { postgres_changes?: unknown };
    const wanted = Array.isArray(config.postgres_changes) ? config.postgres_changes : [];
    if (wanted.length > MAX_BINDINGS_PER_CHANNEL) {
      this.reply(conn, f, "error", { reason: "Too many postgres_changes bindings in one channel" });
      return;
    }
    const bindings: Binding[] = [];
    for (const w of wanted as Record<string, unknown>[]) {
      const event = typeof w?.event === "string" ? w.event.toUpperCase() : "";
      const table = typeof w?.table === "string" ? w.table : "";
      const filter = typeof w?.filter === "string" ? w.filter : "";
      const m = FILTER.exec(filter);
      if (w?.schema !== "public" || !STREAMED_TABLES.has(table) || !EVENTS.has(event)) {
        this.reply(conn, f, "error", { reason: "Unknown table or event for postgres_changes" });
        return;
      }
      if (!m || m[1].includes(",")) {
        this.reply(conn, f, "error", { reason: "A subscription needs the filter sync_code=eq.<code>" });
        return;
      }
      if (bindings.some((b) => b.event === event && b.table === table && b.filter === filter)) {
        this.reply(conn, f, "error", { reason: "One binding per event, table and filter in a channel" });
        return;
      }
      bindings.push({ id: this.nextBindingId++, event, table, filter, syncCode: m[1] });
    }
    const refusal = this.bindingRefusal(auth, bindings);
    if (refusal !== null) {
      this.reply(conn, f, "error", { reason: refusal });
      return;
    }
    const previous = conn.channels.get(f.topic);
    if (previous) this.removeChannel(conn, previous);
    const channel: Channel = { topic: f.topic, joinRef: f.join_ref ?? f.ref, bindings, expiresAt: auth.expiresAt, expiry: null };
    conn.channels.set(f.topic, channel);
    this.setExpiry(conn, channel, auth.expiresAt);
    this.reply(conn, f, "ok", {
      postgres_changes: bindings.map((b, i) => ({
        id: b.id,
        event: (wanted[i] as { event: string }).event,
        schema: "public",
        table: b.table,
        filter: b.filter,
      })),
    });
  }

  subscriberCount(): number {
    let n = 0;
    for (const c of this.connections) n += c.channels.size;
    return n;
  }

  async close(): Promise<void> {
    this.closed = true;
    if (this.cleanupTimer) clearInterval(this.cleanupTimer);
    if (this.listenTimer) clearTimeout(this.listenTimer);
    if (this.drainTimer) clearTimeout(this.drainTimer);
    for (const c of this.connections) {
      for (const ch of c.channels.values()) if (ch.expiry) clearTimeout(ch.expiry);
      c.socket.terminate();
    }
    this.connections.clear();
    await this.listener?.end().catch(() => undefined);
    this.wss.close();
  }
}
