// Row access and hostile input: what must never get through.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { signJwt } from "../local/jwt.ts";
import { NIL_UUID, raw, startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
let codeA: string;
let codeB: string;
const idA = uid();
const idB = uid();

before(async () => {
  h = await startHarness();
  codeA = await h.newCode();
  codeB = await h.newCode();
  await h.client(codeA).from("Q7_tasks").insert(taskRow(codeA, idA, { text: "A's task" }));
  await h.client(codeB).from("Q7_tasks").insert(taskRow(codeB, idB, { text: "B's task" }));
  await h.client(codeB).from("Q7_task_lists").insert({ sync_code: codeB, name: "B list", position: 0 });
  await h.client(codeB).from("Q7_user_settings").insert({ sync_code: codeB, platform: "windows", theme: "dark" });
});
after(async () => {
  await h.close();
});

// Everything in the tables, as the superuser sees it.
async function snapshot(): Promise<string> {
  const parts: string[] = [];
  for (const t of ["Q7_tasks", "Q7_task_lists", "Q7_user_events", "Q7_reminders", "Q7_user_settings", "Q7_admin_users"]) {
    const r = await h.db.query(`SELECT coalesce(json_agg(x ORDER BY x::text), '[]')::text AS j FROM public."${t}" x`);
    parts.push(r.rows[0].j);
  }
  return parts.join("\n");
}

describe("the public key alone", () => {
  it("reads nothing of any table", async () => {
    const c = h.client();
    for (const t of ["Q7_tasks", "Q7_task_lists", "Q7_user_events", "Q7_reminders", "Q7_user_settings"]) {
      const { data, error } = await c.from(t).select("*");
      assert.equal(error, null, t);
      assert.deepEqual(data, [], t);
    }
    const admin = await c.from("Q7_admin_users").select("*");
    assert.equal(admin.error?.code, "42501");
  });

  it("writes and deletes nothing", async () => {
    const before = await snapshot();
    const c = h.client();
    const ins = await c.from("Q7_tasks").insert(taskRow(codeA, uid()));
    assert.equal(ins.error?.code, "42501");
    const nul = await c.from("Q7_tasks").insert(taskRow(null as unknown as string, uid()));
    assert.equal(nul.error?.code, "42501", "rows without a code are not anyone's to write");
    const upd = await c.from("Q7_tasks").update({ text: "x" }).eq("client_id", idA).select();
    assert.deepEqual(upd.data, []);
    const del = await c.from("Q7_tasks").delete().eq("client_id", idA);
    assert.equal(del.error?.code, "42501");
    assert.equal(await snapshot(), before);
  });
});

describe("one sync code against another", () => {
  it("never sees, changes or deletes the other's rows", async () => {
    const before = await snapshot();
    const a = h.client(codeA);
    const read = await a.from("Q7_tasks").select("client_id").eq("sync_code", codeB);
    assert.deepEqual(read.data, []);
    const all = await a.from("Q7_tasks").select("client_id");
    assert.deepEqual(all.data!.map((r) => r.client_id), [idA]);
    const upd = await a.from("Q7_tasks").update({ text: "hacked" }).eq("client_id", idB).select();
    assert.deepEqual(upd.data, []);
    const move = await a.from("Q7_tasks").update({ sync_code: codeB }).eq("client_id", idA);
    assert.equal(move.error?.code, "42501", "a row cannot be moved to another code");
    const del = await a.from("Q7_tasks").delete().eq("client_id", idA);
    assert.equal(del.error?.code, "42501", "not even one's own rows are deleted through the table API");
    assert.equal(await snapshot(), before);
  });

  it("cannot upsert over the other's row or write rows under its code", async () => {
    const before = await snapshot();
    const a = h.client(codeA);
    const cases = [
      ["same client id, own code", () => a.from("Q7_tasks").upsert(taskRow(codeA, idB, { text: "stolen" }), { onConflict: "client_id" })],
      ["same client id, other code", () => a.from("Q7_tasks").upsert(taskRow(codeB, idB, { text: "stolen" }), { onConflict: "client_id" })],
      ["settings of the other code", () => a.from("Q7_user_settings").upsert({ sync_code: codeB, platform: "windows", theme: "light" }, { onConflict: "sync_code,platform" })],
      ["an event for the other code", () => a.from("Q7_user_events").insert({ sync_code: codeB, event_type: "show_code" })],
    ] as const;
    for (const [name, call] of cases) {
      const { error } = await call();
      assert.equal(error?.code, "42501", name);
    }
    assert.equal(await snapshot(), before);
  });

  it("cannot take the ids the database hands to the other code's rows", async () => {
    const tables: [string, (code: string, i: number) => Record<string, unknown>][] = [
      ["Q7_user_events", (code) => ({ sync_code: code, event_type: "show_code" })],
      ["Q7_user_settings", (code, i) => ({ sync_code: code, platform: `p${i}` })],
    ];
    for (const [table, row] of tables) {
      const next = await h.db.query(`SELECT coalesce(max(id), 0) + 1 AS n FROM public."${table}"`);
      const squat = Number(next.rows[0].n);
      for (let i = 0; i < 3; i++) {
        const { error } = await h.client(codeA).from(table).insert({ ...row(codeA, i), id: squat + i });
        assert.ok(error, `${table}: a chosen id is refused`);
      }
      for (let i = 0; i < 3; i++) {
        const { error } = await h.client(codeB).from(table).insert(row(codeB, 10 + i));
        assert.equal(error, null, `${table}: the other code's insert ${i}`);
      }
      const own = await h.db.query(`SELECT id FROM public."${table}" WHERE sync_code = $1 AND id >= $2`, [codeB, squat]);
      const moved = await h.client(codeB).from(table).update({ id: 1 }).eq("sync_code", codeB).select();
      assert.ok(moved.error, `${table}: an id is not changed either`);
      assert.equal(own.rowCount, 3, table);
    }
  });

  it("a header code without its rows' match sees nothing even with a filter on the other code", async () => {
    const r = await raw(h, `/rest/v1/Q7_tasks?select=*&sync_code=eq.${codeB}`, { headers: { "x-sync-code": codeA } });
    assert.equal(r.status, 200);
    assert.equal(r.body, "[]");
  });
});

describe("tokens", () => {
  const none = (claims: object) =>
    `${Buffer.from('{"alg":"none","typ":"JWT"}').toString("base64url")}.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.`;
  it("refuses forged, unsigned, expired and foreign-role tokens with a clear error", async () => {
    const before = await snapshot();
    const cases: [string, string][] = [
      ["other secret", signJwt({ role: "anon" }, "another-secret-of-at-least-32-characters")],
      ["alg none", none({ role: "authenticated", sub: "00000000-0000-0000-0000-000000000001" })],
      ["expired", signJwt({ role: "anon", exp: 1 }, h.secret)],
      ["expiry as text", signJwt({ role: "anon", exp: "1" } as never, h.secret)],
      ["service role", signJwt({ role: "service_role" }, h.secret)],
      ["garbage", "not-a-token"],
    ];
    for (const [name, key] of cases) {
      const r = await raw(h, "/rest/v1/Q7_tasks?select=*", { key, headers: { "x-sync-code": codeA } });
      assert.equal(r.status, 401, name);
      const body = JSON.parse(r.body);
      assert.match(body.code, /^PGRST30[13]$/, name);
      assert.ok(body.message, name);
      const w = await raw(h, "/rest/v1/Q7_tasks", {
        method: "POST",
        key,
        headers: { "x-sync-code": codeA, "Content-Type": "application/json" },
        body: JSON.stringify(taskRow(codeA, uid())),
      });
      assert.equal(w.status, 401, name);
    }
    const missing = await raw(h, "/rest/v1/Q7_tasks", { key: null });
    assert.equal(missing.status, 401);
    assert.equal(await snapshot(), before);
  });
});

describe("a realtime token without the header", () => {
  it("reads and writes only its own code's rows, and only while it is valid and the right kind", async () => {
    const tokenA = await h.realtimeToken(codeA);
    const mine = await h.client(null, tokenA).from("Q7_tasks").select("client_id");
    assert.deepEqual(mine.data?.map((r) => r.client_id), [idA]);
    const other = await h.client(null, tokenA).from("Q7_tasks").select("client_id").eq("sync_code", codeB);
    assert.deepEqual(other.data, []);
    const write = await h.client(null, tokenA).from("Q7_tasks").insert(taskRow(codeB, uid()));
    assert.equal(write.error?.code, "42501", "not under another code");

    const now = Math.floor(Date.now() / 1000);
    const readsNothing: [string, string][] = [
      ["no expiry", signJwt({ role: "anon", sync_code: codeA }, h.secret)],
      ["signed-in role", signJwt({ role: "authenticated", sub: NIL_UUID, sync_code: codeA, exp: now + 600 }, h.secret)],
      ["code as a number", signJwt({ role: "anon", sync_code: 42, exp: now + 600 }, h.secret)],
    ];
    for (const [name, token] of readsNothing) {
      const r = await h.client(null, token).from("Q7_tasks").select("client_id");
      assert.deepEqual(r.data, [], name);
    }
    const refused: [string, string][] = [
      ["expired", signJwt({ role: "anon", sync_code: codeA, exp: now - 1 }, h.secret)],
      ["forged", signJwt({ role: "anon", sync_code: codeA, exp: now + 600 }, "another-secret-of-at-least-32-characters")],
    ];
    for (const [name, token] of refused) {
      const r = await raw(h, "/rest/v1/Q7_tasks?select=client_id", { headers: { Authorization: `Bearer ${token}` } });
      assert.equal(r.status, 401, name);
    }
    // Claims come from the verified token only, never from what the request says.
    const spoof = await raw(h, "/rest/v1/Q7_tasks?select=client_id", {
      headers: { "request.jwt.claims": JSON.stringify({ role: "anon", sync_code: codeA, exp: now + 600 }) },
    });
    assert.deepEqual([spoof.status, spoof.body], [200, "[]"]);
  });
});

describe("hostile input", () => {
  it("answers SQL in identifiers, unknown operators and bad values with 4xx and changes nothing", async () => {
    const before = await snapshot();
    const inject = encodeURIComponent('text"; DROP TABLE "Q7_tasks"; --');
    const cases: [string, string, string, string?][] = [
      ["column in select", "GET", `/rest/v1/Q7_tasks?select=${inject}`],
      ["column in filter", "GET", `/rest/v1/Q7_tasks?${inject}=eq.1`],
      ["order", "GET", `/rest/v1/Q7_tasks?order=${inject}`],
      ["order modifier", "GET", `/rest/v1/Q7_tasks?order=text.${encodeURIComponent("asc; DROP TABLE x")}`],
      ["unknown operator", "GET", "/rest/v1/Q7_tasks?text=sql.1"],
      ["is with a value", "GET", "/rest/v1/Q7_tasks?text=is.1;drop"],
      ["or tree", "GET", `/rest/v1/Q7_tasks?or=(${inject}.eq.1)`],
      ["unbalanced or", "GET", "/rest/v1/Q7_tasks?or=(deleted.eq.false"],
      ["limit", "GET", "/rest/v1/Q7_tasks?limit=1;DROP"],
      ["table name", "GET", `/rest/v1/${encodeURIComponent('Q7_tasks"; DROP TABLE "Q7_tasks')}`],
      ["private table", "GET", "/rest/v1/sync_codes"],
      ["typed value", "GET", "/rest/v1/Q7_tasks?sort_order=eq.abc"],
      ["on_conflict", "POST", `/rest/v1/Q7_tasks?on_conflict=${inject}`, JSON.stringify(taskRow(codeA, uid()))],
      ["on_conflict without a key", "POST", "/rest/v1/Q7_tasks?on_conflict=text", JSON.stringify(taskRow(codeA, uid()))],
      ["body column", "POST", "/rest/v1/Q7_tasks", JSON.stringify({ [`text") VALUES ('x'); --`]: 1, sync_code: codeA })],
      ["columns param", "POST", `/rest/v1/Q7_tasks?columns=${inject}`, JSON.stringify(taskRow(codeA, uid()))],
      ["malformed json", "POST", "/rest/v1/Q7_tasks", '{"client_id": '],
      ["json scalar", "POST", "/rest/v1/Q7_tasks", "42"],
      ["update of nothing", "PATCH", `/rest/v1/Q7_tasks?client_id=eq.${idA}`, "{}"],
      ["procedure argument", "POST", "/rest/v1/rpc/log_sync_ip_address", JSON.stringify({ 'p_sync_code := 1); --': 1 })],
      ["procedure name", "POST", `/rest/v1/rpc/${encodeURIComponent("pg_sleep")}`, "{}"],
      ["malformed escape in a table", "GET", "/rest/v1/Q7_tasks%E0%A4%A"],
      ["malformed escape in a procedure", "POST", "/rest/v1/rpc/%ZZlog", "{}"],
      ["deep json in a column", "POST", "/rest/v1/Q7_user_events", `{"sync_code":"x","event_type":"a","metadata":${"[".repeat(5000)}${"]".repeat(5000)}}`],
      ["deep json in an argument", "POST", "/rest/v1/rpc/upsert_reminder_with_sync_code", `{"p_reminder_id":"r","p_notification_ids":${"{\"a\":".repeat(5000)}1${"}".repeat(5000)}}`],
      ["a writing procedure on GET", "GET", "/rest/v1/rpc/create_sync_code?p_device_id=windows_get"],
    ];
    for (const [name, method, path, body] of cases) {
      const r = await raw(h, path, {
        method,
        body,
        headers: { "x-sync-code": codeA, "Content-Type": "application/json", Prefer: "resolution=merge-duplicates" },
      });
      assert.ok(r.status >= 400 && r.status < 500, `${name}: ${r.status}`);
      const err = JSON.parse(r.body);
      assert.equal(typeof err.message, "string", name);
      assert.equal(typeof err.code, "string", name);
    }
    const made = await h.db.query("SELECT 1 FROM q7_private.sync_codes WHERE created_by_device = 'windows_get'");
    assert.equal(made.rowCount, 0, "a GET made a sync code");
    const value = await raw(h, `/rest/v1/Q7_tasks?text=eq.${encodeURIComponent("x' OR '1'='1")}`, { headers: { "x-sync-code": codeA } });
    assert.deepEqual([value.status, value.body], [200, "[]"], "SQL in a value is only a value");
    assert.equal(await snapshot(), before);
  });

  it("refuses more values than one statement can carry with 413, writing nothing", async () => {
    const rows = Array.from({ length: 70_000 }, (_, i) => (i % 2 ? { sync_code: codeA } : { sync_code: codeA, text: "a" }));
    const r = await raw(h, "/rest/v1/Q7_tasks", {
      method: "POST",
      headers: { "x-sync-code": codeA, "Content-Type": "application/json", Prefer: "missing=default" },
      body: JSON.stringify(rows),
    });
    assert.equal(r.status, 413);
    const n = await h.db.query('SELECT count(*)::int AS n FROM public."Q7_tasks" WHERE sync_code = $1', [codeA]);
    assert.equal(n.rows[0].n, 1);
  });

  it("refuses a huge body with 413 and keeps the server serving", async () => {
    const r = await raw(h, "/rest/v1/Q7_tasks", {
      method: "POST",
      headers: { "x-sync-code": codeA, "Content-Type": "application/json" },
      body: JSON.stringify(taskRow(codeA, uid(), { text: "y".repeat(5 * 1024 * 1024) })),
    });
    assert.equal(r.status, 413);
    assert.equal(JSON.parse(r.body).code, "PGRST413");
    const ok = await h.client(codeA).from("Q7_tasks").select("client_id");
    assert.equal(ok.error, null);
  });
});
