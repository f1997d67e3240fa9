// Realtime over a websocket in Phoenix frames: channel joins with
// postgres_changes bindings, heartbeats, and row changes announced by the
// database (NOTIFY carries a change id; the row is read here, so rows of any
// size travel). A binding is admitted only with a filter on one sync code
// and a realtime token of that code (create_realtime_token), and carries
// only that code's rows. A channel's token is the one its join (or a later
// access_token message) carries, else the socket's key; the channel closes
// when it expires, or when an admin renames its code away (announced over
// NOTIFY, so every stand-in process over the database hears of it).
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

// What subscribers that stop reading may make the stand-in hold, so they
// cannot make its memory grow: past a socket's own share that socket is cut;
// past the budget of all sockets together, the one holding most. Sockets per
// address are capped as well, so one caller can't open the budget's worth.
export interface RealtimeLimits {
  maxUnsentBytesPerSocket: number;
  maxUnsentBytes: number;
  maxSocketsPerAddress: number;
}
export const DEFAULT_REALTIME_LIMITS: RealtimeLimits = {
  maxUnsentBytesPerSocket: 16 * 1024 * 1024,
  maxUnsentBytes: 64 * 1024 * 1024,
  maxSocketsPerAddress: 32,
};

interface Binding {
  id: number;
  event: string;
  table: string;
  filter: string;
  syncCode: string;
}

interface Channel {
  conn: Connection;
  topic: string;
  joinRef: string | null;
  bindings: Binding[];
  expiresAt: number; // ms; the channel's token ends here
  expiry: NodeJS.Timeout | null;
  // Where the dispatch index holds it: one entry per table and code bound.
  indexKeys: string[];
}

interface Connection {
  socket: WebSocket;
  vsn2: boolean;
  apikey: string;
  address: string;
  channels: Map<string, Channel>;
  unsent: number; // bytes handed to the socket and not yet written out
  open: boolean;
  // Frames are handled one after another: a join waits for the database.
  frames: Promise<void>;
}

// The dispatch index's key: a change reaches the channels bound to its table and code only.
const indexKey = (table: string, syncCode: string): string => `${table}\n${syncCode}`;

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
// Retirements heard lately: a join whose check ran just before the rename
// committed is refused still.
const RETIRED_KEPT_MS = 5 * 60 * 1000;

export class RealtimeHub {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private connections = new Set<Connection>();
  private byTableAndCode = new Map<string, Set<Channel>>();
  private socketsByAddress = new Map<string, number>();
  private unsent = 0; // over all sockets
  private checks = 0; // channels a dispatch looked at, for tests to see what it costs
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
  private retiredLately = new Map<string, number>();
  // REST's words for a retired code, so a device hears the same from both.
  private retiredMessage = "this sync code was renamed";

  constructor(
    private pgConfig: pg.ClientConfig,
    private pool: pg.Pool,
    private catalog: () => Catalog,
    private secret: string,
    private limits: RealtimeLimits = DEFAULT_REALTIME_LIMITS,
  ) {}

  async start(): Promise<void> {
    const r = await this.pool.query<{ message: string }>("SELECT q7_private.retired_code_message() AS message");
    this.retiredMessage = r.rows[0].message;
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
    for (const [code, at] of this.retiredLately) {
      if (at >= Date.now() - RETIRED_KEPT_MS) break;
      this.retiredLately.delete(code);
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
      } else if (n.channel === "q7_retired" && n.payload) {
        this.retire(n.payload);
      }
    });
    client.on("error", onLost);
    client.on("end", () => onLost());
    try {
      await client.connect();
      await client.query("LISTEN q7_retired");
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

  // Which of these codes were renamed away, as the database says now.
  private async retiredAmong(codes: string[]): Promise<Set<string>> {
    const r = await this.pool.query<{ code: string }>(
      "SELECT code FROM q7_private.retired_sync_codes WHERE code = ANY($1::text[])",
      [codes],
    );
    const retired = new Set(r.rows.map((row) => row.code));
    for (const code of codes) if (this.retiredLately.has(code)) retired.add(code);
    return retired;
  }

  // A code renamed away: its channels close with REST's reason.
  private retire(code: string): void {
    this.retiredLately.delete(code);
    this.retiredLately.set(code, Date.now());
    for (const table of STREAMED_TABLES) {
      for (const ch of [...(this.byTableAndCode.get(indexKey(table, code)) ?? [])]) this.closeChannel(ch.conn, ch, this.retiredMessage);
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
      const bound = [...new Set([...this.byTableAndCode.keys()].map((key) => key.slice(key.indexOf("\n") + 1)))];
      for (const code of await this.retiredAmong(bound)) this.retire(code);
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
    const subscribed = this.byTableAndCode.get(indexKey(change.table_name, change.sync_code));
    if (!subscribed || subscribed.size === 0) return;
    const now = Date.now();
    const table = this.catalog().tables.get(change.table_name);
    const columns = table ? table.columnOrder.map((n) => ({ name: n, type: table.columns.get(n)!.udt })) : [];
    // The change is serialised once and spliced into each frame.
    const data =
      `{"schema":"public","table":${JSON.stringify(change.table_name)},` +
      `"commit_timestamp":${JSON.stringify(change.committed_at.toISOString())},` +
      `"type":"${change.op}","errors":null,"columns":${JSON.stringify(columns)},` +
      `"record":${change.new_row ?? "{}"},"old_record":${change.old_row ?? "{}"}}`;
    // A copy: a write may cut a socket, which takes its channels out of the index.
    for (const ch of [...subscribed]) {
      this.checks++;
      const conn = ch.conn;
      if (!conn.open || conn.channels.get(ch.topic) !== ch) continue;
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

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): void {
    const apikey = url.searchParams.get("apikey") ?? "";
    const refuse = (status: string, text: string): void => {
      socket.write(`HTTP/1.1 ${status}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
      socket.destroy();
    };
    try {
      const claims = verifyJwt(apikey, this.secret);
      if (claims.role !== "anon" && claims.role !== "authenticated") throw new Error("role not allowed");
    } catch {
      refuse("401 Unauthorized", "");
      return;
    }
    const address = (req.socket.remoteAddress ?? "unknown").replace(/^::ffff:/, "");
    if ((this.socketsByAddress.get(address) ?? 0) >= this.limits.maxSocketsPerAddress) {
      refuse("429 Too Many Requests", `Too many realtime connections from this address (at most ${this.limits.maxSocketsPerAddress})`);
      return;
    }
    const vsn2 = url.searchParams.get("vsn") === "2.0.0";
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws, vsn2, apikey, address));
  }

  private accept(socket: WebSocket, vsn2: boolean, apikey: string, address: string): void {
    const conn: Connection = { socket, vsn2, apikey, address, channels: new Map(), unsent: 0, open: true, frames: Promise.resolve() };
    this.connections.add(conn);
    this.socketsByAddress.set(address, (this.socketsByAddress.get(address) ?? 0) + 1);
    const gone = (): void => this.forget(conn);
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
      conn.frames = conn.frames
        .then(() => this.onFrame(conn, frame))
        .catch((e) => logError(`realtime frame failed: ${(e as Error).message}`));
    });
  }

  private send(conn: Connection, f: Frame): void {
    const text = conn.vsn2
      ? JSON.stringify([f.join_ref, f.ref, f.topic, f.event, f.payload])
      : JSON.stringify({ topic: f.topic, event: f.event, payload: f.payload, ref: f.ref, join_ref: f.join_ref });
    this.write(conn, text);
  }

  // A connection that is gone: its channels leave the index, its unsent
  // bytes the budget, its address's count drops. Runs once per connection.
  private forget(conn: Connection): void {
    if (!conn.open) return;
    conn.open = false;
    this.connections.delete(conn);
    for (const ch of [...conn.channels.values()]) this.removeChannel(conn, ch);
    this.unsent -= conn.unsent;
    conn.unsent = 0;
    const left = (this.socketsByAddress.get(conn.address) ?? 1) - 1;
    if (left > 0) this.socketsByAddress.set(conn.address, left);
    else this.socketsByAddress.delete(conn.address);
  }

  private cut(conn: Connection, why: string): void {
    logError(`realtime: closing a connection that stopped reading (${why})`);
    this.forget(conn);
    conn.socket.terminate();
  }

  private write(conn: Connection, text: string): void {
    if (!conn.open) return;
    const bytes = Buffer.byteLength(text);
    if (conn.unsent + bytes > this.limits.maxUnsentBytesPerSocket) {
      this.cut(conn, "its unsent data passed the limit of one connection");
      return;
    }
    while (this.unsent + bytes > this.limits.maxUnsentBytes) {
      let greediest = conn;
      for (const c of this.connections) if (c.unsent > greediest.unsent) greediest = c;
      this.cut(greediest, "it held the most unsent data when all connections together passed their limit");
      if (greediest === conn) return;
    }
    conn.unsent += bytes;
    this.unsent += bytes;
    conn.socket.send(text, () => {
      // Written out (or failed with the socket); a cut connection was settled already.
      if (!conn.open) return;
      conn.unsent -= bytes;
      this.unsent -= bytes;
    });
  }

  /** Bytes the stand-in holds unsent, over all sockets. */
  bufferedBytes(): number {
    return this.unsent;
  }

  /** Channels that dispatches have looked at so far. */
  dispatchChecks(): number {
    return this.checks;
  }

  private reply(conn: Connection, f: Frame, status: "ok" | "error", response: Record<string, unknown>): void {
    this.send(conn, { join_ref: f.join_ref, ref: f.ref, topic: f.topic, event: "phx_reply", payload: { status, response } });
  }

  private async onFrame(conn: Connection, f: Frame): Promise<void> {
    if (!conn.open) return;
    if (f.topic === "phoenix" && f.event === "heartbeat") {
      this.reply(conn, f, "ok", {});
      return;
    }
    if (f.event === "phx_join") {
      await this.join(conn, f);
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
      const refusal = auth.ok ? (this.bindingRefusal(auth, ch.bindings) ?? (await this.retiredRefusal(auth.syncCode))) : auth.reason;
      if (conn.channels.get(f.topic) !== ch) return; // left or closed meanwhile
      if (!auth.ok || refusal !== null) {
        this.closeChannel(conn, ch, refusal ?? "Invalid access token");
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

  // REST's refusal when the code was renamed away; null while it lives.
  private async retiredRefusal(code: string): Promise<string | null> {
    try {
      return (await this.retiredAmong([code])).has(code) ? this.retiredMessage : null;
    } catch (e) {
      logError(`realtime: the sync code could not be checked: ${(e as Error).message}`);
      return "The sync code could not be checked at the moment; try again shortly";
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
    for (const key of ch.indexKeys) {
      const set = this.byTableAndCode.get(key);
      set?.delete(ch);
      if (set?.size === 0) this.byTableAndCode.delete(key);
    }
    ch.indexKeys = [];
  }

  // The token ran out: the channel closes with an error (the client joins
  // again with the token it holds by then).
  private expire(conn: Connection, ch: Channel): void {
    this.closeChannel(conn, ch, "The access token has expired; fetch a new one");
  }

  private closeChannel(conn: Connection, ch: Channel, reason: string): void {
    if (conn.channels.get(ch.topic) !== ch) return;
    this.removeChannel(conn, ch);
    this.send(conn, { join_ref: ch.joinRef, ref: null, topic: ch.topic, event: "phx_error", payload: { reason } });
  }

  private async join(conn: Connection, f: Frame): Promise<void> {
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
    const refusal = this.bindingRefusal(auth, bindings) ?? (await this.retiredRefusal(auth.syncCode));
    if (!conn.open) return;
    if (refusal !== null) {
      this.reply(conn, f, "error", { reason: refusal });
      return;
    }
    const previous = conn.channels.get(f.topic);
    if (previous) this.removeChannel(conn, previous);
    const channel: Channel = {
      conn,
      topic: f.topic,
      joinRef: f.join_ref ?? f.ref,
      bindings,
      expiresAt: auth.expiresAt,
      expiry: null,
      indexKeys: [...new Set(bindings.map((b) => indexKey(b.table, b.syncCode)))],
    };
    conn.channels.set(f.topic, channel);
    for (const key of channel.indexKeys) {
      const set = this.byTableAndCode.get(key) ?? this.byTableAndCode.set(key, new Set()).get(key)!;
      set.add(channel);
    }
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
    for (const c of [...this.connections]) {
      this.forget(c);
      c.socket.terminate();
    }
    await this.listener?.end().catch(() => undefined);
    this.wss.close();
  }
}
