// Two stand-in processes over one database, as behind a load balancer: what
// one takes reaches realtime sockets on the other, and the limits kept in
// the database hold across both.
import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createServer } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { raw, startHarness, subscribe, taskRow, uid, until, type Harness } from "./harness.ts";

let h: Harness;
let second: ChildProcess;
let secondUrl: string;
let secondLog = "";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

before(async () => {
  h = await startHarness();
  const port = await freePort();
  const instance = `second-${randomBytes(4).toString("hex")}`;
  second = spawn(process.execPath, ["--import", "tsx", join(import.meta.dirname, "../local/main.ts")], {
    cwd: join(import.meta.dirname, ".."),
    env: {
      ...process.env,
      Q7_JWT_SECRET: h.secret,
      Q7_PG_HOST: h.pg.host,
      Q7_PG_PORT: String(h.pg.port),
      Q7_CLOUD_PORT: String(port),
      Q7_INSTANCE_ID: instance,
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  second.stderr!.on("data", (c: Buffer) => (secondLog += c.toString()));
  secondUrl = `http://127.0.0.1:${port}`;
  const reached = async () => {
    try {
      return (await (await fetch(`${secondUrl}/health`)).json()).instance === instance;
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 200 && !(await reached()); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(await reached(), `the second process did not come up: ${secondLog}`);
});
after(async () => {
  if (second.exitCode === null) {
    const exited = new Promise((r) => second.once("exit", r));
    second.kill("SIGTERM");
    await exited;
  }
  await h.close();
});

// A client of the second process, as the harness makes them for the first.
function clientOfSecond(options: { syncCode?: string; realtimeToken?: string } = {}): SupabaseClient {
  return createClient(secondUrl, h.anonKey, {
    db: { retry: false },
    global: { headers: options.syncCode ? { "x-sync-code": options.syncCode } : {} },
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: {
      transport: WebSocket as never,
      heartbeatIntervalMs: 1000,
      ...(options.realtimeToken ? { accessToken: async () => options.realtimeToken! } : {}),
    },
  });
}

describe("two stand-in processes over one database", () => {
  it("deliver a change written through either one to a realtime socket on the other", async () => {
    const code = await h.newCode();
    const token = await h.realtimeToken(code);
    const onSecond = clientOfSecond({ realtimeToken: token });
    await onSecond.realtime.setAuth(token);
    const viaSecond = await subscribe(onSecond, "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    const viaFirst = await subscribe(await h.subscriber(token), "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    assert.deepEqual([viaSecond.status, viaFirst.status], ["SUBSCRIBED", "SUBSCRIBED"]);

    const fromFirst = uid();
    const fromSecond = uid();
    assert.equal((await h.client(code).from("Q7_tasks").insert(taskRow(code, fromFirst))).error, null);
    assert.equal((await clientOfSecond({ syncCode: code }).from("Q7_tasks").insert(taskRow(code, fromSecond))).error, null);
    const ids = (events: typeof viaFirst.events) => events.map((e) => e.new.client_id).sort();
    await until(() => viaSecond.events.length === 2 && viaFirst.events.length === 2, "both changes on both processes' sockets");
    assert.deepEqual(ids(viaSecond.events), [fromFirst, fromSecond].sort());
    assert.deepEqual(ids(viaFirst.events), [fromFirst, fromSecond].sort());
    await onSecond.removeAllChannels();
  });

  it("hold the caller's mail limit across both", async () => {
    await h.db.query("DELETE FROM q7_private.rate_events WHERE kind LIKE 'mail_%'");
    const send = (base: string) =>
      fetch(`${base}/api/sync-code/email`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "x-sync-code": "ZZZZ-ZZZZ" },
        body: JSON.stringify({ sync_code: "ZZZZ-ZZZZ", email: "x@example.test" }),
      }).then((r) => r.status);
    // Ten attempts from one address, half through each process; the next one is over the limit on either.
    for (let i = 0; i < 10; i++) assert.equal(await send(i % 2 === 0 ? h.url : secondUrl), 400, `attempt ${i + 1}`);
    assert.deepEqual([await send(h.url), await send(secondUrl)], [429, 429]);
  });

  it("close the channels of a code renamed through one on the other", async () => {
    const email = `admin-${uid()}@example.test`;
    await h.createUser(email, "a long enough password", true);
    const session = await h.client().auth.signInWithPassword({ email, password: "a long enough password" });
    const code = await h.newCode();
    const token = await h.realtimeToken(code);
    const onSecond = clientOfSecond({ realtimeToken: token });
    await onSecond.realtime.setAuth(token);
    const channel = await subscribe(onSecond, "tasks-changes", "Q7_tasks", `sync_code=eq.${code}`);
    assert.equal(channel.status, "SUBSCRIBED");
    const renamed = await raw(h, "/api/admin/vanity-sync-codes", {
      method: "POST",
      key: null,
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${session.data.session!.access_token}` },
      body: JSON.stringify({ oldCode: code, newCode: `${uid().slice(-4).toUpperCase()}-${randomBytes(2).toString("hex").toUpperCase()}` }),
    });
    assert.equal(renamed.status, 200, renamed.body);
    await until(() => channel.statuses.includes("CHANNEL_ERROR"), () => `the channel on the second process closed: ${channel.statuses}`);
    await onSecond.removeAllChannels();
  });
});
