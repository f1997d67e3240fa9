// The private PostgreSQL cluster that scripts/cloud-up starts: reachable by
// the user that runs it only, and its log keeps no request values.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { raw, startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h.close();
});

describe("the schema files", () => {
  it("add the streamed tables to a realtime publication that exists already", async () => {
    const sql = readFileSync(join(import.meta.dirname, "../schema/05_realtime.sql"), "utf8");
    const published = async () =>
      (await h.db.query("SELECT tablename FROM pg_publication_tables WHERE pubname = 'supabase_realtime' ORDER BY 1")).rows.map((r) => r.tablename);
    await h.db.query("DROP PUBLICATION IF EXISTS supabase_realtime; CREATE PUBLICATION supabase_realtime FOR TABLE public.\"Q7_user_events\"");
    await h.db.query(sql);
    assert.deepEqual(await published(), ["Q7_reminders", "Q7_tasks", "Q7_user_events"]);
    await h.db.query(sql);
    assert.deepEqual(await published(), ["Q7_reminders", "Q7_tasks", "Q7_user_events"], "applied twice, the same");
    await h.db.query('ALTER PUBLICATION supabase_realtime DROP TABLE public."Q7_user_events"');
  });
});

describe("the private cluster", () => {
  const asOther = process.getuid?.() === 0 && spawnSync("id", ["-u", "nobody"]).status === 0;
  it("refuses connections from another local account", { skip: asOther ? false : "needs root and the nobody account" }, () => {
    const port = String(process.env.Q7_PG_PORT ?? "");
    const socket = join(h.runDir, "socket");
    const r = spawnSync("runuser", ["-u", "nobody", "--", "psql", "-X", "-h", socket, "-p", port, "-U", "postgres", "-d", "q7", "-c", "SELECT 1"], {
      encoding: "utf8",
    });
    assert.notEqual(r.status, 0, "psql as nobody got in");
    assert.match(r.stderr, /Permission denied|No such file/);
  });

  it("logs no statement, parameter or row value of a refused request", async () => {
    const code = await h.newCode();
    const marker = `marker${uid()}`;
    const c = h.client(code);
    const bad = await c.from("Q7_tasks").insert(taskRow(code, uid(), { text: `plain ${marker}`, sort_order: marker }));
    assert.ok(bad.error);
    const id = `${marker}_dup`;
    assert.equal((await c.from("Q7_tasks").insert(taskRow(code, id))).error, null);
    assert.ok((await c.from("Q7_tasks").insert(taskRow(code, id, { text: `plain ${marker}` }))).error);
    const rpc = await raw(h, "/rest/v1/rpc/upsert_reminder_with_sync_code", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-sync-code": code },
      body: JSON.stringify({ p_reminder_id: uid("rem"), p_sync_code: code, p_fire_date: marker, p_task_text: marker }),
    });
    assert.equal(rpc.status, 400);
    const log = readFileSync(join(h.runDir, "postgres.log"), "utf8");
    assert.ok(!log.includes(marker), "a request's value is in the server log");
    assert.ok(!log.includes(code), "a sync code is in the server log");
  });
});
