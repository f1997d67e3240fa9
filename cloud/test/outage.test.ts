// The stand-in rides out its database going away: REST says so and serves
// again after, realtime reconnects and delivers what it has not delivered.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { raw, startHarness, subscribe, taskRow, uid, until, type Change, type Harness } from "./harness.ts";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h.startDatabase(); // after a failed test, the others still find it
  await h.close();
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function clientIds(events: Change[]): unknown[] {
  return events.map((e) => e.new.client_id);
}

// Inserts a row as the superuser, retrying while the database comes back.
async function insertAsSoonAsPossible(code: string, id: string): Promise<void> {
  for (let i = 0; ; i++) {
    try {
      await h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) VALUES ($1, $2, $3)', [id, code, `task ${id}`]);
      return;
    } catch (e) {
      if (i > 400) throw e;
      await sleep(25);
    }
  }
}

describe("a database restart under the running stand-in", () => {
  it("answers 503 while the database is away, then serves REST and realtime again, missing nothing", async () => {
    const code = await h.newCode();
    const token = await h.realtimeToken(code);
    const old = await subscribe(await h.subscriber(token), "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    assert.equal(old.status, "SUBSCRIBED");
    const writer = h.client(code);
    const [before, duringRestart, afterRestart, last] = [uid(), uid(), uid(), uid()];
    assert.equal((await writer.from("Q7_tasks").insert(taskRow(code, before))).error, null);
    await until(() => old.events.length === 1, "the first change");

    await h.stopDatabase();
    const away = await raw(h, "/rest/v1/Q7_tasks?select=client_id", { headers: { "x-sync-code": code } });
    assert.equal(away.status, 503);
    const reply = JSON.parse(away.body);
    assert.match(reply.message, /database is not available/);
    assert.ok(!away.body.includes(h.runDir), "the reply names no socket path");
    const rpc = await writer.rpc("log_sync_ip_address", { p_sync_code: code, p_device_id: "d", p_ip_address: null });
    assert.equal(rpc.status, 503);
    await sleep(2500); // longer than one reconnect attempt

    await h.startDatabase();
    // Written the moment the database is back, perhaps before the listener is.
    await insertAsSoonAsPossible(code, duringRestart);
    await until(() => old.events.length === 2, () => `the change made as the database came back: ${old.statuses}`, 15000);
    let back = await writer.from("Q7_tasks").insert(taskRow(code, afterRestart));
    for (let i = 0; back.error && i < 100; i++) {
      await sleep(100);
      back = await writer.from("Q7_tasks").insert(taskRow(code, afterRestart));
    }
    assert.equal(back.error, null, "REST serves again");

    const fresh = await subscribe(await h.subscriber(token), "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    assert.equal(fresh.status, "SUBSCRIBED");
    assert.equal((await writer.from("Q7_tasks").insert(taskRow(code, last))).error, null);
    await until(
      () => old.events.length === 4 && clientIds(fresh.events).includes(last),
      () => `old and new subscribers see the last change: ${JSON.stringify({ old: clientIds(old.events), fresh: clientIds(fresh.events), ids: [before, duringRestart, afterRestart, last], statuses: old.statuses })}`,
      15000,
    );
    assert.deepEqual(clientIds(old.events), [before, duringRestart, afterRestart, last]);
    // A change the listener had yet to deliver when the new subscriber joined may reach it too.
    assert.deepEqual(clientIds(fresh.events).filter((id) => id !== afterRestart), [last]);
  });

  it("replays changes committed while the listener was reconnecting, each once", async () => {
    const code = await h.newCode();
    const sub = await subscribe(await h.subscriber(await h.realtimeToken(code)), "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    const ids = [uid(), uid(), uid()];
    const killed = await h.db.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN q7_realtime'");
    assert.equal(killed.rowCount, 1, "one listener connection");
    for (const id of ids) await insertAsSoonAsPossible(code, id);
    await until(() => sub.events.length >= 3, "the three changes", 10000);
    await sleep(300);
    assert.deepEqual(clientIds(sub.events), ids);
  });
});

describe("a connection dropped under a running request", () => {
  // The terminated backend is the one running the request's insert; until it
  // shows up the loop waits (bounded), so the drop lands mid-request.
  async function terminateWhileRunning(pending: Promise<unknown>, pattern: string): Promise<number> {
    let settled = false;
    void pending.finally(() => (settled = true));
    for (let i = 0; i < 400 && !settled; i++) {
      const r = await h.db.query(
        "SELECT pg_terminate_backend(pid) AS done FROM pg_stat_activity WHERE usename = 'authenticator' AND state = 'active' AND query LIKE $1",
        [pattern],
      );
      if (r.rowCount) return r.rowCount;
      await sleep(5);
    }
    return 0;
  }

  it("answers 503 and goes on serving, however often it happens", async () => {
    const code = await h.newCode();
    const writer = h.client(code);
    // Sent raw: the client library's own column scan of so many rows takes minutes.
    const lists = JSON.stringify(Array.from({ length: 60_000 }, (_, i) => ({ sync_code: code, position: i })));
    for (let round = 0; round < 3; round++) {
      const pending = raw(h, "/rest/v1/Q7_task_lists", {
        method: "POST",
        headers: { "Content-Type": "application/json", "x-sync-code": code, Prefer: "return=minimal" },
        body: lists,
      });
      assert.equal(await terminateWhileRunning(pending, '%INSERT INTO %Q7_task_lists%'), 1, "the insert's backend was found");
      const { status, body } = await pending;
      assert.equal(status, 503, `round ${round}: ${body}`);
      assert.match(JSON.parse(body).message, /database is not available/);
      // The stand-in is still there and its pool hands out working connections.
      const ok = await writer.from("Q7_task_lists").insert({ sync_code: code, name: `after ${round}`, position: 0 }).select("name");
      assert.equal(ok.error, null);
      assert.deepEqual(ok.data, [{ name: `after ${round}` }]);
    }
    const count = await h.db.query('SELECT count(*)::int AS n FROM public."Q7_task_lists" WHERE sync_code = $1', [code]);
    assert.equal(count.rows[0].n, 3, "nothing of the cut inserts was kept");
  });
});
