// What realtime holds for its subscribers stays bounded, and what a change
// costs to dispatch doesn't grow with channels that don't want it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import WebSocket from "ws";
import { joinChannels, openRealtimeSocket, pauseReading, resumeReading, startHarness, subscribe, uid, until, type Harness, type RawSocket } from "./harness.ts";

const MiB = 1024 * 1024;
const LIMITS = { maxUnsentBytesPerSocket: 3 * MiB, maxUnsentBytes: 4 * MiB, maxSocketsPerAddress: 8 };

let h: Harness;
before(async () => {
  h = await startHarness({ realtime: LIMITS });
});
after(async () => {
  await h.close();
});

function socketUrl(): string {
  return `${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${h.anonKey}&vsn=1.0.0`;
}

const openSocket = () => openRealtimeSocket(h);
const insertRow = (code: string, text: string) =>
  h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) VALUES ($1, $2, $3) RETURNING client_id', [uid(), code, text]);

describe("realtime's bounds", () => {
  it("cuts the greediest stalled sockets once all of them together hold the budget, while a reader keeps receiving", async () => {
    const code = await h.newCode();
    const token = await h.realtimeToken(code);
    const reader = await subscribe(await h.subscriber(token), "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    assert.equal(reader.status, "SUBSCRIBED");
    // Each stalled socket takes ten frames of every change: alone, none reaches its own limit soon.
    const stalled = await Promise.all(Array.from({ length: 5 }, openSocket));
    for (const s of stalled) await joinChannels(s, code, token, 10);
    for (const s of stalled) pauseReading(s);

    const big = "y".repeat(512 * 1024);
    let most = 0;
    for (let i = 0; i < 12; i++) {
      await insertRow(code, big);
      await until(() => reader.events.length === i + 1, `the reader's change ${i + 1}`, 10000);
      for (let t = 0; t < 5; t++) {
        most = Math.max(most, h.standIn.realtime.bufferedBytes());
        await new Promise((r) => setTimeout(r, 5));
      }
    }
    assert.ok(most <= LIMITS.maxUnsentBytes + 2 * big.length, `held ${(most / MiB).toFixed(1)} MiB unsent`);
    await until(() => h.standIn.realtime.subscriberCount() === 1, "the stalled sockets cut, the reader's channel kept");
    for (const s of stalled) resumeReading(s);
    await Promise.all(stalled.map((s) => s.closed));
  });

  it("refuses sockets past the cap of one address, saying so, and admits again once one closes", async () => {
    const open: RawSocket[] = [];
    let refusal: { status: number; body: string } | null = null;
    for (let i = 0; i <= LIMITS.maxSocketsPerAddress && refusal === null; i++) {
      const ws = new WebSocket(socketUrl());
      const outcome = await new Promise<RawSocket | { status: number; body: string }>((resolve) => {
        ws.once("open", () => resolve({ ws, frames: [], closed: new Promise((r) => ws.once("close", r)) }));
        ws.once("unexpected-response", (_req, res) => {
          let body = "";
          res.on("data", (c: Buffer) => (body += c.toString()));
          res.on("end", () => resolve({ status: res.statusCode ?? 0, body }));
        });
        ws.once("error", () => undefined);
      });
      if ("ws" in outcome) open.push(outcome);
      else refusal = outcome;
    }
    assert.ok(refusal, `${open.length} sockets from one address, none refused`);
    assert.equal(refusal.status, 429);
    assert.match(refusal.body, /Too many realtime connections from this address/);
    assert.ok(open.length < LIMITS.maxSocketsPerAddress + 1);

    open[0].ws.close();
    await open[0].closed;
    // The stand-in may see the close a moment after the client does.
    let again: RawSocket | null = null;
    for (let i = 0; i < 40 && again === null; i++) again = await openSocket().catch(() => null);
    assert.ok(again, "a socket admitted after one closed");
    again.ws.close();
    for (const s of open.slice(1)) s.ws.close();
    await Promise.all([again.closed, ...open.slice(1).map((s) => s.closed)]);
  });

  it("looks only at the channels of a change's table and code, however many idle ones there are", async () => {
    const idle = await h.newCode();
    const busy = await h.newCode();
    const watched = await h.newCode();
    const idleToken = await h.realtimeToken(idle);
    const sockets = await Promise.all(Array.from({ length: 5 }, openSocket));
    for (const s of sockets) await joinChannels(s, idle, idleToken, 100);
    const watcher = await openSocket();
    await joinChannels(watcher, watched, await h.realtimeToken(watched), 1, "w");
    const changesSeen = () => watcher.frames.filter((r) => r.event === "postgres_changes").length;

    const checks = h.standIn.realtime.dispatchChecks();
    await h.db.query(
      'INSERT INTO public."Q7_tasks" (client_id, sync_code, text) SELECT $1 || g, $2, $3 FROM generate_series(1, 200) g',
      [uid(), busy, "busy"],
    );
    await insertRow(watched, "for the watcher");
    await until(() => changesSeen() === 1, "the watcher's change");
    assert.equal(h.standIn.realtime.dispatchChecks() - checks, 1, "channels looked at for 201 changes");

    // Left, the channel is no longer looked at; joined again, it is.
    watcher.ws.send(JSON.stringify({ topic: "realtime:w0", event: "phx_leave", payload: {}, ref: "l", join_ref: "realtime:w0" }));
    await until(() => watcher.frames.some((r) => r.event === "phx_close"), "the leave");
    await insertRow(watched, "nobody listens");
    await joinChannels(watcher, watched, await h.realtimeToken(watched), 1, "w");
    await insertRow(watched, "listened again");
    await until(() => changesSeen() === 2, "the change after joining again");
    assert.equal(h.standIn.realtime.dispatchChecks() - checks, 2);
    for (const s of [...sockets, watcher]) s.ws.close();
    await Promise.all([...sockets, watcher].map((s) => s.closed));
  });
});
