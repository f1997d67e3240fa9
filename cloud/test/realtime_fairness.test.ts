// Realtime under one code's burst: other codes' changes and requests are
// not held up behind it, and a subscriber that keeps reading is never the
// one cut because strangers' stalled sockets fill the budget.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { joinChannels, openRealtimeSocket, pauseReading, resumeReading, startHarness, subscribe, uid, until, type Harness, type RawSocket } from "./harness.ts";

const MiB = 1024 * 1024;
// A socket's own limit above what a whole burst holds: only the budget of all sockets may cut here.
const LIMITS = { maxUnsentBytesPerSocket: 64 * MiB, maxUnsentBytes: 16 * MiB, maxSocketsPerAddress: 64 };
// Room for a whole burst, so what is measured is the order of delivery, not a cut.
const ROOMY = { maxUnsentBytesPerSocket: 256 * MiB, maxUnsentBytes: 1024 * MiB, maxSocketsPerAddress: 64 };

let h: Harness;
before(async () => {
  h = await startHarness({ realtime: LIMITS });
});
after(async () => {
  await h.close();
});

const checks = () => h.standIn.realtime.dispatchChecks();
const burstOf = (code: string, rows: number, text: string) =>
  h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) SELECT $1 || g, $2, $3 FROM generate_series(1, $4::int) g', [
    uid(),
    code,
    text,
    rows,
  ]);

async function closeAll(sockets: RawSocket[]): Promise<void> {
  for (const s of sockets) {
    resumeReading(s);
    s.ws.close();
  }
  await Promise.all(sockets.map((s) => s.closed));
}

describe("realtime under one code's burst", () => {
  it("keeps a reading subscriber whole through its 9,000-row burst while strangers' stalled sockets fill the budget", async () => {
    const stranger = await h.newCode();
    const strangerToken = await h.realtimeToken(stranger);
    // Many stalled sockets, each holding less than a reader's burst holds for a moment.
    const stalled = await Promise.all(Array.from({ length: 16 }, () => openRealtimeSocket(h)));
    for (const [i, s] of stalled.entries()) await joinChannels(s, stranger, strangerToken, 1, `stalled${i}-`);
    for (const s of stalled) pauseReading(s);
    const fill = "f".repeat(64 * 1024);
    for (let i = 0; i < 1000 && h.standIn.realtime.bufferedBytes() < LIMITS.maxUnsentBytes - MiB; i++) {
      const before = checks();
      await burstOf(stranger, 1, fill);
      await until(() => checks() >= before + stalled.length, "a stranger's row sent out");
    }
    assert.ok(h.standIn.realtime.bufferedBytes() >= LIMITS.maxUnsentBytes - MiB, "the strangers hold the budget");

    const mine = await h.newCode();
    const reader = await subscribe(await h.subscriber(await h.realtimeToken(mine)), "tasks-changes", "Q7_tasks", `sync_code=eq.${mine}`);
    assert.equal(reader.status, "SUBSCRIBED");
    await burstOf(mine, 9000, "r".repeat(2048));
    await until(
      () => reader.events.length === 9000 || reader.statuses.at(-1) !== "SUBSCRIBED",
      () => `the reader's burst: ${reader.events.length} of 9000`,
      120_000,
    );
    assert.equal(reader.events.length, 9000, `the reader was cut: ${reader.statuses}`);
    assert.deepEqual(reader.statuses, ["SUBSCRIBED"]);
    await closeAll(stalled);
  });

  it("delivers another code's change and answers its requests while 3,000 channels of a bursting code are served", async () => {
    // A stand-in of its own (it signs realtime tokens with its own secret from here on).
    const roomy = await startHarness({ realtime: ROOMY });
    const bursting = await roomy.newCode();
    const burstToken = await roomy.realtimeToken(bursting);
    const sockets = await Promise.all(Array.from({ length: 30 }, () => openRealtimeSocket(roomy)));
    for (const [i, s] of sockets.entries()) await joinChannels(s, bursting, burstToken, 100, `b${i}-`);
    let received = 0;
    for (const s of sockets) {
      s.ws.removeAllListeners("message");
      s.ws.on("message", () => received++);
    }
    const other = await roomy.newCode();
    const watcher = await roomy.subscriber(await roomy.realtimeToken(other));
    let otherSeenAt = -1;
    const roomyChecks = () => roomy.standIn.realtime.dispatchChecks();
    const start = roomyChecks();
    await new Promise<void>((resolve) =>
      watcher
        .channel("tasks-changes")
        .on("postgres_changes" as never, { event: "*", schema: "public", table: "Q7_tasks", filter: `sync_code=eq.${other}` } as never, () => {
          otherSeenAt = roomyChecks() - start;
        })
        .subscribe((status: string) => status === "SUBSCRIBED" && resolve()),
    );
    const rows = 40;
    const fanOut = rows * 3000;

    // Requests of the other code go on one after another while the burst is served.
    let serving = true;
    const answeredAt: number[] = [];
    const requests = (async () => {
      const c = roomy.client(other);
      while (serving) {
        const r = await c.from("Q7_tasks").select("client_id").limit(1);
        assert.equal(r.error, null);
        answeredAt.push(roomyChecks() - start);
      }
    })();
    await burstOf(bursting, rows, "burst");
    await burstOf(other, 1, "the other code's change");
    await until(() => otherSeenAt >= 0 && received === fanOut, () => `the other code's change and the burst: ${received} of ${fanOut}`, 60_000);
    serving = false;
    await requests;

    assert.ok(otherSeenAt < fanOut, `the other code's change waited for the whole burst (${otherSeenAt} of ${fanOut} sent before it)`);
    const during = answeredAt.filter((at) => at > 0 && at < fanOut);
    assert.ok(during.length > 0, `no request was answered while the burst was served: ${JSON.stringify(answeredAt.slice(0, 20))}`);
    await watcher.removeAllChannels();
    for (const s of sockets) s.ws.close();
    await Promise.all(sockets.map((s) => s.closed));
    await roomy.close();
  });
});
