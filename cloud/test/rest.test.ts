// The table API as the page's client library uses it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { raw, startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h.close();
});

describe("reads", () => {
  let code: string;
  const ids = { a: uid(), b: uid(), c: uid(), d: uid() };
  before(async () => {
    code = await h.newCode();
    const c = h.client(code);
    const { error } = await c.from("Q7_tasks").insert([
      taskRow(code, ids.a, { sort_order: 3, is_pinned: true, pin_order: 1, updated_at: "2026-01-02T00:00:00.000Z" }),
      taskRow(code, ids.b, { sort_order: 1, deleted: true }),
      taskRow(code, ids.c, { sort_order: 2, deleted: null, device_id: null }),
      taskRow(code, ids.d, { sort_order: 1765843200123, pin_order: null }),
    ]);
    assert.equal(error, null);
  });

  it("filters with eq, neq, is, not.is and the or-filter of live rows", async () => {
    const c = h.client(code);
    const cases: [string, () => PromiseLike<{ data: { client_id: string }[] | null; error: unknown }>, string[]][] = [
      ["eq", () => c.from("Q7_tasks").select("client_id").eq("sync_code", code).eq("deleted", false), [ids.a, ids.d]],
      ["neq", () => c.from("Q7_tasks").select("client_id").neq("client_id", ids.a), [ids.b, ids.c, ids.d]],
      ["is null", () => c.from("Q7_tasks").select("client_id").is("device_id", null), [ids.c]],
      ["not is null", () => c.from("Q7_tasks").select("client_id").not("device_id", "is", null), [ids.a, ids.b, ids.d]],
      ["or", () => c.from("Q7_tasks").select("client_id").or("deleted.eq.false,deleted.is.null"), [ids.a, ids.c, ids.d]],
      ["in", () => c.from("Q7_tasks").select("client_id").in("client_id", [ids.b, ids.c]), [ids.b, ids.c]],
    ];
    for (const [name, query, expected] of cases) {
      const { data, error } = await query();
      assert.equal(error, null, name);
      assert.deepEqual(data!.map((r) => r.client_id).sort(), [...expected].sort(), name);
    }
  });

  it("orders by the sync sort keys, with limit and offset", async () => {
    const c = h.client(code);
    const { data, error } = await c
      .from("Q7_tasks")
      .select("client_id, sort_order")
      .eq("sync_code", code)
      .order("is_pinned", { ascending: false })
      .order("pin_order", { ascending: true })
      .order("sort_order", { ascending: true })
      .order("updated_at", { ascending: false });
    assert.equal(error, null);
    assert.deepEqual(data!.map((r) => r.client_id), [ids.a, ids.b, ids.c, ids.d]);
    assert.equal(data![3].sort_order, 1765843200123, "epoch-ms orders come back exactly");
    const page = await c.from("Q7_tasks").select("client_id").order("sort_order").range(1, 2);
    assert.deepEqual(page.data!.map((r) => r.client_id), [ids.c, ids.a]);
  });

  it("answers a single-row read that finds nothing with 406 PGRST116", async () => {
    const c = h.client(code);
    const none = await c.from("Q7_tasks").select("*").eq("client_id", "missing").single();
    assert.equal(none.status, 406);
    assert.deepEqual(none.error, {
      code: "PGRST116",
      details: "The result contains 0 rows",
      hint: null,
      message: "JSON object requested, multiple (or no) rows returned",
    });
    const many = await c.from("Q7_tasks").select("*").single();
    assert.equal(many.error?.code, "PGRST116");
    const one = await c.from("Q7_tasks").select("client_id, text").eq("client_id", ids.a).single();
    assert.deepEqual(one.data, { client_id: ids.a, text: `task ${ids.a}` });
    const maybe = await c.from("Q7_tasks").select("*").eq("client_id", "missing").maybeSingle();
    assert.equal(maybe.error, null);
    assert.equal(maybe.data, null);
  });

  it("counts with HEAD in Content-Range", async () => {
    const c = h.client(code);
    const { count, data, error } = await c.from("Q7_tasks").select("*", { count: "exact", head: true }).eq("deleted", false);
    assert.equal(error, null);
    assert.equal(count, 2);
    assert.equal(data, null);
    const r = await raw(h, "/rest/v1/Q7_tasks?select=id&limit=1", {
      method: "HEAD",
      headers: { "x-sync-code": code, Prefer: "count=exact" },
    });
    assert.equal(r.headers.get("content-range"), "0-0/4");
  });

  it("cancels a read by an abort signal", async () => {
    const ctl = new AbortController();
    ctl.abort();
    const { error } = await h.client(code).from("Q7_tasks").select("id").limit(1).abortSignal(ctl.signal);
    assert.ok(error, "an aborted read is an error");
  });
});

describe("writes", () => {
  it("inserts with a columns list: members a row leaves out are null", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const { data, error } = await c
      .from("Q7_task_lists")
      .insert([
        { sync_code: code, name: "Personal", color: "#D81E5B", position: 0, is_default: true },
        { sync_code: code, name: "Work", color: "#87255B", position: 1 },
      ])
      .select();
    assert.equal(error, null);
    assert.equal(data!.length, 2);
    assert.match(data![0].id, /^[0-9a-f-]{36}$/, "the database makes list ids");
    assert.equal(data![1].is_default, null);
    const withDefaults = await c
      .from("Q7_task_lists")
      .insert([{ sync_code: code, name: "Shopping", position: 2, is_default: true }, { sync_code: code, name: "Later" }], { defaultToNull: false })
      .select("name, is_default, deleted");
    assert.equal(withDefaults.error, null);
    assert.deepEqual(withDefaults.data, [
      { name: "Shopping", is_default: true, deleted: false },
      { name: "Later", is_default: false, deleted: false },
    ]);
  });

  it("upserts on the conflict key, writing only the columns sent", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const id = uid();
    await c.from("Q7_tasks").insert(taskRow(code, id, { text: "first", is_pinned: true, pin_order: 4 }));
    const { data, error } = await c
      .from("Q7_tasks")
      .upsert({ client_id: id, sync_code: code, text: "second", sort_order: 9 }, { onConflict: "client_id" })
      .select();
    assert.equal(error, null);
    assert.equal(data!.length, 1);
    assert.deepEqual(
      { text: data![0].text, sort_order: data![0].sort_order, is_pinned: data![0].is_pinned, pin_order: data![0].pin_order },
      { text: "second", sort_order: 9, is_pinned: true, pin_order: 4 },
    );
    const settings = { sync_code: code, platform: "windows", theme: "dark", updated_at: new Date().toISOString() };
    await c.from("Q7_user_settings").upsert(settings, { onConflict: "sync_code,platform" });
    const again = await c
      .from("Q7_user_settings")
      .upsert({ ...settings, font_size: "large" }, { onConflict: "sync_code,platform" })
      .select()
      .single();
    assert.equal(again.error, null);
    assert.equal(again.data.theme, "dark");
    assert.equal(again.data.font_size, "large");
  });

  it("updates matched rows, and answers [] when nothing matched", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const rid = uid("rem");
    await h.db.query(
      `INSERT INTO public."Q7_reminders" (reminder_id, sync_code, task_client_id, fire_date) VALUES ($1, $2, 't', now())`,
      [rid, code],
    );
    const hit = await c
      .from("Q7_reminders")
      .update({ deleted: true, modified_at: new Date().toISOString() })
      .eq("reminder_id", rid)
      .eq("sync_code", code)
      .select("reminder_id");
    assert.equal(hit.error, null);
    assert.deepEqual(hit.data, [{ reminder_id: rid }]);
    const miss = await c.from("Q7_reminders").update({ deleted: true }).eq("reminder_id", "rem_none").select("reminder_id");
    assert.equal(miss.error, null);
    assert.deepEqual(miss.data, []);
  });

  it("takes every value the page writes: epoch orders, jsonb, a 100 KB text", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const id = uid();
    const big = "x".repeat(100 * 1024);
    const t = await c
      .from("Q7_tasks")
      .upsert(taskRow(code, id, { text: big, sort_order: -1765843200999, pin_order: 1765843200999 }), { onConflict: "client_id" })
      .select("text, sort_order, pin_order")
      .single();
    assert.equal(t.error, null);
    assert.equal(t.data.text.length, big.length);
    assert.equal(t.data.sort_order, -1765843200999);
    const e = await c.from("Q7_user_events").insert({ sync_code: code, event_type: "show_code", metadata: { a: [1, 2] } }).select().single();
    assert.equal(e.error, null);
    assert.deepEqual(e.data.metadata, { a: [1, 2] });
  });

  it("reports a constraint violation in the error form", async () => {
    const code = await h.newCode();
    const { error, status } = await h.client(code).from("Q7_user_events").insert({ sync_code: code });
    assert.equal(status, 400);
    assert.equal(error?.code, "23502");
    assert.deepEqual(Object.keys(error!).sort(), ["code", "details", "hint", "message"]);
  });
});
