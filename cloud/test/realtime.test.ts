// Realtime channels through the real client library.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import WebSocket from "ws";
import { signJwt } from "../local/jwt.ts";
import { DEFAULT_REALTIME_LIMITS } from "../local/realtime.ts";
import { startHarness, subscribe, taskRow, uid, until, type Change, type Harness } from "./harness.ts";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h.close();
});

describe("postgres changes", () => {
  it("delivers inserts, updates and deletes with old rows only for the subscribed code", async () => {
    const a = await h.newCode();
    const b = await h.newCode();
    const subA = await subscribe(await h.subscriber(await h.realtimeToken(a)), "tasks-changes", "Q7_tasks", `sync_code=eq.${a}`);
    const subB = await subscribe(await h.subscriber(await h.realtimeToken(b)), "tasks-changes", "Q7_tasks", `sync_code=eq.${b}`);
    assert.equal(subA.status, "SUBSCRIBED");
    assert.equal(subB.status, "SUBSCRIBED");

    const id = uid();
    const big = "z".repeat(100 * 1024);
    const ca = h.client(a);
    await ca.from("Q7_tasks").insert(taskRow(a, id, { text: "one", sort_order: 1765843200123 }));
    await ca.from("Q7_tasks").update({ text: big }).eq("client_id", id);
    await h.client(b).from("Q7_tasks").insert(taskRow(b, uid()));
    await h.db.query('DELETE FROM public."Q7_tasks" WHERE client_id = $1', [id]);

    await until(() => subA.events.length === 3 && subB.events.length === 1, "three events for A, one for B");
    const [ins, upd, del] = subA.events;
    assert.equal(ins.eventType, "INSERT");
    assert.equal(ins.new.client_id, id);
    assert.equal(ins.new.sort_order, 1765843200123);
    assert.equal(upd.eventType, "UPDATE");
    assert.equal((upd.new.text as string).length, big.length, "a row over NOTIFY's payload limit arrives whole");
    assert.equal(upd.old.text, "one");
    assert.equal(del.eventType, "DELETE");
    assert.equal(del.old.client_id, id);
    assert.equal(del.old.sync_code, a);
    assert.ok(subA.events.every((e) => (e.new.sync_code ?? e.old.sync_code) === a));
    assert.equal(subB.events[0].new.sync_code, b);
  });

  it("streams reminders on their own channel, one event kind when asked", async () => {
    const code = await h.newCode();
    const c = await h.subscriber(await h.realtimeToken(code));
    const events: Change[] = [];
    const ok = await new Promise<string>((resolve) =>
      c
        .channel(`reminders-${code}`)
        .on("postgres_changes" as never, { event: "UPDATE", schema: "public", table: "Q7_reminders", filter: `sync_code=eq.${code}` } as never, (p: Change) => events.push(p))
        .subscribe((s: string) => (s === "SUBSCRIBED" || s === "CHANNEL_ERROR") && resolve(s)),
    );
    assert.equal(ok, "SUBSCRIBED");
    const id = uid("rem");
    const w = h.client(code);
    await w.rpc("upsert_reminder_with_sync_code", { p_reminder_id: id, p_sync_code: code, p_task_client_id: "t", p_fire_date: "2026-12-24T18:00:00Z" });
    await w.from("Q7_reminders").update({ deleted: true }).eq("reminder_id", id);
    await until(() => events.length === 1, "the update only");
    assert.equal(events[0].new.deleted, true);
  });

  it("refuses a subscription without a code filter, or on a table that is not streamed", async () => {
    const c = await h.subscriber(await h.realtimeToken("ABCD-EFGH"));
    for (const [table, filter] of [["Q7_tasks", undefined], ["Q7_tasks", "device_id=eq.x"], ["Q7_user_settings", "sync_code=eq.ABCD-EFGH"]] as const) {
      const sub = await subscribe(c, `bad-${table}-${filter}`, table, filter);
      assert.equal(sub.status, "CHANNEL_ERROR", `${table} ${filter}`);
    }
  });
});

const nowSeconds = () => Math.floor(Date.now() / 1000);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// A raw socket, for the frames the client library sends on its own schedule.
async function rawSocket(key: string) {
  const ws = new WebSocket(`${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${key}&vsn=1.0.0`);
  const frames: { topic: string; event: string; payload: Record<string, any> }[] = [];
  ws.on("message", (d) => frames.push(JSON.parse(d.toString())));
  await new Promise((r) => ws.once("open", r));
  let ref = 0;
  const send = (topic: string, event: string, payload: Record<string, unknown>) => {
    ref++;
    ws.send(JSON.stringify({ topic, event, payload, ref: `${ref}`, join_ref: event === "phx_join" ? `${ref}` : null }));
  };
  const join = (topic: string, code: string, accessToken?: string) =>
    send(topic, "phx_join", {
      config: { postgres_changes: [{ event: "*", schema: "public", table: "Q7_tasks", filter: `sync_code=eq.${code}` }] },
      ...(accessToken === undefined ? {} : { access_token: accessToken }),
    });
  const of = (topic: string, event: string) => frames.filter((f) => f.topic === topic && f.event === event);
  return { ws, frames, send, join, of };
}

describe("realtime tokens", () => {
  it("admit their own code's filter only; expired, forged, endless and foreign ones are refused with a reason", async () => {
    const a = await h.newCode();
    const b = await h.newCode();
    const tokenA = await h.realtimeToken(a);
    const claims = JSON.parse(Buffer.from(tokenA.split(".")[1], "base64url").toString());
    assert.deepEqual([claims.role, claims.sync_code], ["anon", a]);
    assert.ok(claims.exp - claims.iat > 0 && claims.exp - claims.iat <= 900, "minutes, not hours");

    const cases: [string, string | null, string, string, RegExp | null][] = [
      ["own code", tokenA, a, "SUBSCRIBED", null],
      ["the public key alone", null, a, "CHANNEL_ERROR", /needs a realtime token/],
      ["another code's filter", tokenA, b, "CHANNEL_ERROR", /another sync code/],
      ["expired", signJwt({ role: "anon", sync_code: a, iat: nowSeconds() - 700, exp: nowSeconds() - 100 }, h.secret), a, "CHANNEL_ERROR", /expired/],
      ["forged", signJwt({ role: "anon", sync_code: a, exp: nowSeconds() + 600 }, "another-secret-of-at-least-32-characters"), a, "CHANNEL_ERROR", /signature/],
      ["without expiry", signJwt({ role: "anon", sync_code: a }, h.secret), a, "CHANNEL_ERROR", /must expire/],
      ["signed-in role with a code", signJwt({ role: "authenticated", sub: "x", sync_code: a, exp: nowSeconds() + 600 }, h.secret), a, "CHANNEL_ERROR", /sync_code claim/],
    ];
    const subs: Awaited<ReturnType<typeof subscribe>>[] = [];
    for (const [name, token, code, status, reason] of cases) {
      const sub = await subscribe(await h.subscriber(token), `tasks-changes`, "Q7_tasks", `sync_code=eq.${code}`);
      assert.equal(sub.status, status, name);
      if (reason) assert.match(sub.reason ?? "", reason, name);
      subs.push(sub);
    }
    const idA = uid();
    const idB = uid();
    await h.client(b).from("Q7_tasks").insert(taskRow(b, idB));
    await h.client(a).from("Q7_tasks").insert(taskRow(a, idA));
    await until(() => subs[0].events.length === 1, "A's row");
    await sleep(300);
    assert.deepEqual(subs[0].events.map((e) => e.new.client_id), [idA]);
    assert.deepEqual(subs.slice(1).map((s) => s.events.length), [0, 0, 0, 0, 0, 0], "refused channels get nothing");
  });

  it("a channel ends when its token expires, lives on with a renewed one, and closes on one for another code", async () => {
    const a = await h.newCode();
    const b = await h.newCode();
    const short = (code: string, seconds: number) => signJwt({ role: "anon", sync_code: code, iat: nowSeconds(), exp: nowSeconds() + seconds }, h.secret);
    const s = await rawSocket(h.anonKey);
    s.join("realtime:expiring", a, short(a, 2));
    s.join("realtime:renewed", a, short(a, 2));
    s.join("realtime:switched", a, await h.realtimeToken(a));
    await until(() => s.frames.filter((f) => f.event === "phx_reply").length === 3, "three joins");
    assert.ok(s.frames.every((f) => f.payload.status === "ok"));
    s.send("realtime:renewed", "access_token", { access_token: await h.realtimeToken(a) });
    s.send("realtime:switched", "access_token", { access_token: await h.realtimeToken(b) });
    await until(() => s.of("realtime:switched", "phx_error").length === 1, "the switched channel closed");
    assert.match(s.of("realtime:switched", "phx_error")[0].payload.reason, /another sync code/);

    await sleep(3100);
    assert.match(s.of("realtime:expiring", "phx_error")[0]?.payload.reason ?? "", /expired/);
    const id = uid();
    await h.client(a).from("Q7_tasks").insert(taskRow(a, id));
    await until(() => s.of("realtime:renewed", "postgres_changes").length === 1, "the renewed channel's row");
    await sleep(300);
    assert.equal(s.of("realtime:expiring", "postgres_changes").length, 0, "no rows after expiry");
    assert.equal(s.of("realtime:switched", "postgres_changes").length, 0);
    assert.equal(s.of("realtime:renewed", "phx_error").length, 0);
    s.ws.close();
  });

  it("are made only for the code in the request's header, never from a token alone", async () => {
    const a = await h.newCode();
    const b = await h.newCode();
    const tokenA = await h.realtimeToken(a);
    const cases: [string, ReturnType<Harness["client"]>, string][] = [
      ["a token renewing itself", h.client(null, tokenA), a],
      ["another code's header", h.client(b), a],
      ["no header", h.client(), a],
    ];
    for (const [name, c, code] of cases) {
      const { data, error } = await c.rpc("create_realtime_token", { p_sync_code: code });
      assert.equal(data, null, name);
      assert.equal(error?.code, "42501", name);
    }
  });
});

describe("the socket", () => {
  it("answers heartbeats and echoes join bindings in Phoenix frames; refuses a forged key", async () => {
    const ws = new WebSocket(`${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${h.anonKey}&vsn=1.0.0`);
    const replies: Record<string, unknown>[] = [];
    ws.on("message", (d) => replies.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.once("open", r));
    ws.send(JSON.stringify({ topic: "phoenix", event: "heartbeat", payload: {}, ref: "1" }));
    const binding = { event: "*", schema: "public", table: "Q7_tasks", filter: "sync_code=eq.ABCD-EFGH" };
    const token = await h.realtimeToken("ABCD-EFGH");
    ws.send(JSON.stringify({ topic: "realtime:x", event: "phx_join", payload: { config: { postgres_changes: [binding] }, access_token: token }, ref: "2", join_ref: "2" }));
    await until(() => replies.length === 2, "two replies");
    ws.close();
    assert.deepEqual(replies[0], { topic: "phoenix", event: "phx_reply", payload: { status: "ok", response: {} }, ref: "1", join_ref: null });
    const join = replies[1] as { payload: { status: string; response: { postgres_changes: Record<string, unknown>[] } } };
    assert.equal(join.payload.status, "ok");
    const { id, ...echoed } = join.payload.response.postgres_changes[0];
    assert.equal(typeof id, "number");
    assert.deepEqual(echoed, binding);

    const forged = new WebSocket(`${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=forged.token.here&vsn=1.0.0`);
    const failure = await new Promise<string>((resolve) => {
      forged.once("unexpected-response", (_req, res) => resolve(String(res.statusCode)));
      forged.once("open", () => resolve("open"));
      forged.once("error", () => resolve("error"));
    });
    assert.equal(failure, "401");
    forged.terminate();
  });
});

describe("a subscriber that stops reading", () => {
  it("is closed before its unsent frames pass the bound, while others keep receiving", async () => {
    const code = await h.newCode();
    const token = await h.realtimeToken(code);
    const reader = await subscribe(await h.subscriber(token), "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    const ws = new WebSocket(`${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${h.anonKey}&vsn=1.0.0`);
    let joined = 0;
    ws.on("message", (d) => (JSON.parse(d.toString()).event === "phx_reply" ? joined++ : 0));
    const closed = new Promise((r) => ws.once("close", r));
    await new Promise((r) => ws.once("open", r));
    const binding = { event: "*", schema: "public", table: "Q7_tasks", filter: `sync_code=eq.${code}` };
    for (let i = 0; i < 100; i++) {
      ws.send(JSON.stringify({ topic: `realtime:c${i}`, event: "phx_join", payload: { config: { postgres_changes: [binding] }, access_token: token }, ref: `${i}`, join_ref: `${i}` }));
    }
    await until(() => joined === 100, "a hundred channels");
    const othersCount = h.standIn.realtime.subscriberCount() - 100;
    (ws as unknown as { _socket: { pause(): void } })._socket.pause();

    const big = "x".repeat(1024 * 1024);
    const ids = [uid(), uid(), uid()];
    let most = 0;
    for (const id of ids) {
      await h.db.query('INSERT INTO public."Q7_tasks" (client_id, sync_code, text) VALUES ($1, $2, $3)', [id, code, big]);
      for (let i = 0; i < 20; i++) {
        most = Math.max(most, h.standIn.realtime.bufferedBytes());
        await new Promise((r) => setTimeout(r, 10));
      }
    }
    await until(() => h.standIn.realtime.subscriberCount() === othersCount, "the stalled socket closed");
    assert.ok(most <= DEFAULT_REALTIME_LIMITS.maxUnsentBytesPerSocket + 2 * big.length, `held ${most} bytes unsent`);
    await until(() => reader.events.length === 3, "the reading subscriber's changes", 10000);
    assert.deepEqual(reader.events.map((e) => e.new.client_id), ids);
    (ws as unknown as { _socket: { resume(): void } })._socket.resume();
    await closed;
  });

  it("refuses a channel with repeated or too many bindings", async () => {
    const ws = new WebSocket(`${h.url.replace("http", "ws")}/realtime/v1/websocket?apikey=${h.anonKey}&vsn=1.0.0`);
    const replies: { payload: { status: string } }[] = [];
    ws.on("message", (d) => replies.push(JSON.parse(d.toString())));
    await new Promise((r) => ws.once("open", r));
    const binding = (event: string) => ({ event, schema: "public", table: "Q7_tasks", filter: "sync_code=eq.ABCD-EFGH" });
    const joins = [
      [binding("*"), binding("*")],
      Array.from({ length: 11 }, (_, i) => ({ ...binding("*"), filter: `sync_code=eq.ABCD-EFG${i}` })),
      [binding("INSERT"), binding("UPDATE")],
    ];
    const token = await h.realtimeToken("ABCD-EFGH");
    joins.forEach((bindings, i) =>
      ws.send(JSON.stringify({ topic: `realtime:j${i}`, event: "phx_join", payload: { config: { postgres_changes: bindings }, access_token: token }, ref: `${i}`, join_ref: `${i}` })),
    );
    await until(() => replies.length === 3, "three replies");
    ws.close();
    assert.deepEqual(replies.map((r) => r.payload.status), ["error", "error", "ok"]);
  });
});
