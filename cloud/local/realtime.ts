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
// past the budget of all sockets together, the stalled one holding most
// (never one that keeps reading: its own share bounds it). Sockets per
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
  progressTick: number; // when its waiting data began or some of it was last written out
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
// Fan-out in turns: ids sorted by code per read, rows read per code and at
// once, frames one code sends before the next code's turn, and how long the
// sending runs before the process serves anything else.
const SORTED_PER_READ = 10_000;
const ROWS_READ_PER_CODE = 200;
const ROWS_READ_AT_ONCE = 1000;
const FRAMES_PER_TURN = 100;
const PUMP_SLICE_MS = 8;
const PUMP_SLICE_BYTES = 2 * 1024 * 1024; // so a reading socket drains between slices
// Rows read and not yet sent; past it, reading waits.
const MAX_QUEUED_BYTES = 32 * 1024 * 1024;
// A socket that has had data waiting this many ticks without any of it
// being written out has stopped reading.
const TICK_MS = 250;
const STALLED_TICKS = 4;

const rowBytes = (change: ChangeRow): number => (change.new_row?.length ?? 0) + (change.old_row?.length ?? 0);

// One code's changes on their way out: ids in commit order not yet read, rows
// read and not yet sent, and the change being sent with how far it has gone.
interface CodeQueue {
  code: string;
  ids: string[];
  rows: ChangeRow[];
  sending: { change: ChangeRow; data: string; targets: Channel[]; next: number } | null;
}
// Retirements heard lately: a join whose check ran just before the rename
// committed is refused still.
const RETIRED_KEPT_MS = 5 * 60 * 1000;

export class RealtimeHub {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private connections = new Set<Connection>();
  private byTableAndCode = new Map<string, Set<Channel>>();
  private socketsByAddress = new Map<string, number>();
  private unsent = 0; // over all sockets
  private written = 0; // bytes handed to sockets ever
  private checks = 0; // channels a dispatch looked at, for tests to see what it costs
  private nextBindingId = 1;
  private listener: pg.Client | null = null;
  // Change ids announced (or found by a replay) and not yet delivered.
  private pending = new Set<string>();
  // Ids delivered lately, so a replay sends nothing twice.
  private delivered = new Map<string, number>();
  private draining = false;
  // Codes with changes on their way out, in the order of their next turn.
  private queues = new Map<string, CodeQueue>();
  private queuedBytes = 0;
  private roomInQueue: (() => void) | null = null;
  private pumpScheduled = false;
  private tick = 0;
  private ticker: NodeJS.Timeout | null = null;
  // The tick at which a look found no stalled socket (none can stall before the next).
  private noneStalledAt = -1;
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
    this.ticker = setInterval(() => this.tick++, TICK_MS);
    this.ticker.unref();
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

  // Announced ids are sorted by code first (a light read), then each code's
  // rows are read and sent a share at a time in turn, so one code's burst
  // holds up neither another code's changes nor the requests this process
  // serves meanwhile.
  private async drain(): Promise<void> {
    if (this.draining || this.drainTimer) return;
    this.draining = true;
    try {
      for (;;) {
        if (this.pending.size > 0) await this.sortPending();
        if (this.queuedBytes > MAX_QUEUED_BYTES) {
          await new Promise<void>((resolve) => (this.roomInQueue = resolve));
          continue;
        }
        const reads = this.nextReads();
        if (reads.length > 0) await this.readRows(reads);
        else if (this.pending.size === 0) break;
      }
      this.drainDelay = RETRY_FIRST_MS;
    } catch (e) {
      // Ids not yet read stay pending or queued and are tried again.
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

  private async sortPending(): Promise<void> {
    const ids = [...this.pending].slice(0, SORTED_PER_READ);
    const r = await this.pool.query<{ id: string; table_name: string; sync_code: string | null }>(
      "SELECT id::text, table_name, sync_code FROM q7_private.realtime_changes WHERE id = ANY($1::bigint[]) ORDER BY id",
      [ids],
    );
    const now = Date.now();
    for (const change of r.rows) {
      if (this.delivered.has(change.id)) continue;
      this.delivered.set(change.id, now);
      // Changes nobody here is bound to are never read.
      if (change.sync_code === null || !this.byTableAndCode.has(indexKey(change.table_name, change.sync_code))) continue;
      let queue = this.queues.get(change.sync_code);
      if (!queue) this.queues.set(change.sync_code, (queue = { code: change.sync_code, ids: [], rows: [], sending: null }));
      queue.ids.push(change.id);
    }
    for (const id of ids) this.pending.delete(id);
  }

  // The next ids whose rows to read: the first few of every code in turn.
  private nextReads(): { queue: CodeQueue; ids: string[] }[] {
    const reads: { queue: CodeQueue; ids: string[] }[] = [];
    let total = 0;
    for (const queue of this.queues.values()) {
      if (queue.ids.length === 0 || queue.rows.length >= ROWS_READ_PER_CODE) continue;
      const ids = queue.ids.slice(0, ROWS_READ_PER_CODE);
      reads.push({ queue, ids });
      total += ids.length;
      if (total >= ROWS_READ_AT_ONCE) break;
    }
    return reads;
  }

  private async readRows(reads: { queue: CodeQueue; ids: string[] }[]): Promise<void> {
    const r = await this.pool.query<ChangeRow>(
      `SELECT id::text, table_name, op, sync_code, old_row::text, new_row::text, committed_at
         FROM q7_private.realtime_changes WHERE id = ANY($1::bigint[]) ORDER BY id`,
      [reads.flatMap((read) => read.ids)],
    );
    const byId = new Map(r.rows.map((change) => [change.id, change]));
    for (const { queue, ids } of reads) {
      queue.ids.splice(0, ids.length);
      for (const id of ids) {
        const change = byId.get(id);
        if (!change) continue;
        queue.rows.push(change);
        this.queuedBytes += rowBytes(change);
      }
      if (queue.ids.length === 0 && queue.rows.length === 0 && queue.sending === null) this.queues.delete(queue.code);
    }
    this.schedulePump();
  }

  private schedulePump(): void {
    if (this.pumpScheduled || this.closed) return;
    this.pumpScheduled = true;
    setImmediate(() => {
      this.pumpScheduled = false;
      this.pump();
    });
  }

  // Sends for a slice of time, a share of frames per code in turn, then
  // yields to everything else the process has to do.
  private pump(): void {
    const deadline = performance.now() + PUMP_SLICE_MS;
    const bytesAtStart = this.written;
    const sliceOver = (): boolean => performance.now() >= deadline || this.written - bytesAtStart >= PUMP_SLICE_BYTES;
    let sendable = true;
    while (sendable && !sliceOver()) {
      sendable = false;
      for (const queue of [...this.queues.values()]) {
        if (queue.sending === null && queue.rows.length === 0) continue;
        this.sendShare(queue);
        // To the back of the turn.
        this.queues.delete(queue.code);
        if (queue.ids.length > 0 || queue.rows.length > 0 || queue.sending !== null) this.queues.set(queue.code, queue);
        if (queue.rows.length > 0 || queue.sending !== null) sendable = true;
        if (sliceOver()) break;
      }
    }
    let more = false;
    let unread = false;
    for (const queue of this.queues.values()) {
      if (queue.rows.length > 0 || queue.sending !== null) more = true;
      if (queue.ids.length > 0) unread = true;
    }
    if (more) this.schedulePump();
    if (unread) void this.drain();
    if (this.queuedBytes <= MAX_QUEUED_BYTES && this.roomInQueue) {
      const resume = this.roomInQueue;
      this.roomInQueue = null;
      resume();
    }
  }

  private sendShare(queue: CodeQueue): void {
    let share = FRAMES_PER_TURN;
    const now = Date.now();
    while (share > 0) {
      if (queue.sending === null) {
        const change = queue.rows.shift();
        if (!change) return;
        this.queuedBytes -= rowBytes(change);
        const subscribed = this.byTableAndCode.get(indexKey(change.table_name, queue.code));
        if (!subscribed) continue;
        // A copy: a write may cut a socket, which takes its channels out of the index.
        queue.sending = { change, data: this.changeData(change), targets: [...subscribed], next: 0 };
      }
      const sending = queue.sending;
      while (share > 0 && sending.next < sending.targets.length) {
        this.deliver(sending.targets[sending.next++], sending.change, sending.data, now);
        share--;
      }
      if (sending.next >= sending.targets.length) queue.sending = null;
    }
  }

  // The change is serialised once and spliced into each frame.
  private changeData(change: ChangeRow): string {
    const table = this.catalog().tables.get(change.table_name);
    const columns = table ? table.columnOrder.map((n) => ({ name: n, type: table.columns.get(n)!.udt })) : [];
    return (
      `{"schema":"public","table":${JSON.stringify(change.table_name)},` +
      `"commit_timestamp":${JSON.stringify(change.committed_at.toISOString())},` +
      `"type":"${change.op}","errors":null,"columns":${JSON.stringify(columns)},` +
      `"record":${change.new_row ?? "{}"},"old_record":${change.old_row ?? "{}"}}`
    );
  }

  private deliver(ch: Channel, change: ChangeRow, data: string, now: number): void {
    this.checks++;
    const conn = ch.conn;
    if (!conn.open || conn.channels.get(ch.topic) !== ch) return;
    if (ch.expiresAt <= now) {
      this.expire(conn, ch);
      return;
    }
    const ids = ch.bindings
      .filter((b) => b.table === change.table_name && b.syncCode === change.sync_code && (b.event === "*" || b.event === change.op))
      .map((b) => b.id);
    if (ids.length === 0) return;
    const payload = `{"ids":${JSON.stringify(ids)},"data":${data}}`;
    const frame = conn.vsn2
      ? `[null,null,${JSON.stringify(ch.topic)},"postgres_changes",${payload}]`
      : `{"topic":${JSON.stringify(ch.topic)},"event":"postgres_changes","payload":${payload},"ref":null}`;
    this.write(conn, frame);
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
    const conn: Connection = { socket, vsn2, apikey, address, channels: new Map(), unsent: 0, progressTick: 0, open: true, frames: Promise.resolve() };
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
    // Past the budget of all sockets, stalled ones are cut, greediest first;
    // a socket that keeps reading is never cut for another's backlog (its
    // own limit bounds it, and it drains).
    while (this.unsent + bytes > this.limits.maxUnsentBytes && this.noneStalledAt !== this.tick) {
      let greediest: Connection | null = null;
      for (const c of this.connections) if (this.stalled(c) && (greediest === null || c.unsent > greediest.unsent)) greediest = c;
      if (greediest === null) {
        this.noneStalledAt = this.tick;
        break;
      }
      this.cut(greediest, "it stopped reading while all connections together held more than their limit");
      if (greediest === conn) return;
    }
    if (conn.unsent === 0) conn.progressTick = this.tick;
    conn.unsent += bytes;
    this.unsent += bytes;
    this.written += bytes;
    conn.socket.send(text, () => {
      // Written out (or failed with the socket); a cut connection was settled already.
      if (!conn.open) return;
      conn.unsent -= bytes;
      this.unsent -= bytes;
      conn.progressTick = this.tick;
    });
  }

  private stalled(c: Connection): boolean {
    return c.unsent > 0 && this.tick - c.progressTick >= STALLED_TICKS;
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
    if (this.ticker) clearInterval(this.ticker);
    this.queues.clear();
    this.roomInQueue?.();
    for (const c of [...this.connections]) {
      this.forget(c);
      c.socket.terminate();
    }
    await this.listener?.end().catch(() => undefined);
    this.wss.close();
  }
}
