// What a late write from a device with a stale copy may and may not change
// in a task row, through the API the page writes with.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
let code: string;
before(async () => {
  h = await startHarness();
  code = await h.newCode();
});
after(async () => {
  await h.close();
});

const T1 = "2026-02-01T10:00:00.000Z";
const T2 = "2026-02-01T11:00:00.000Z";
const T3 = "2026-02-01T12:00:00.000Z";

async function stored(clientId: string): Promise<Record<string, unknown>> {
  const { rows } = await h.db.query(
    `SELECT text, text_encrypted, sort_order::int, is_pinned, pin_order::int, list_id, deleted, deleted_at,
            to_char(text_updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') AS text_updated_at,
            to_char(pin_updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') AS pin_updated_at,
            to_char(list_updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') AS list_updated_at
       FROM public."Q7_tasks" WHERE client_id = $1`,
    [clientId],
  );
  return rows[0];
}

describe("task row writes", () => {
  it("keep the row's text, pin or list when an older change time for it arrives, by upsert or update", async () => {
    const c = h.client(code);
    // The row holds each at T2; every write also renumbers it.
    const held = { text: "newer", text_updated_at: T2, is_pinned: true, pin_order: 4, pin_updated_at: T2, list_id: "L2", list_updated_at: T2 };
    const cases: { name: string; by: "upsert" | "update"; write: Record<string, unknown>; expect: Record<string, unknown> }[] = [
      { name: "an older text by upsert", by: "upsert", write: { text: "[ENCRYPTED]", text_encrypted: "stale", text_updated_at: T1 }, expect: { text: "newer", text_encrypted: null, text_updated_at: T2 } },
      { name: "an older text by update", by: "update", write: { text: "stale", text_updated_at: T1 }, expect: { text: "newer", text_updated_at: T2 } },
      { name: "an equal text time", by: "upsert", write: { text: "same time", text_updated_at: T2 }, expect: { text: "same time" } },
      { name: "a newer text", by: "update", write: { text: "newest", text_updated_at: T3 }, expect: { text: "newest", text_updated_at: T3 } },
      { name: "an older pin", by: "upsert", write: { is_pinned: false, pin_order: null, pin_updated_at: T1 }, expect: { is_pinned: true, pin_order: 4, pin_updated_at: T2 } },
      { name: "a newer unpin", by: "update", write: { is_pinned: false, pin_order: null, pin_updated_at: T3 }, expect: { is_pinned: false, pin_order: null, pin_updated_at: T3 } },
      { name: "a pin order without a pin time (a reorder)", by: "update", write: { pin_order: 9 }, expect: { is_pinned: true, pin_order: 9 } },
      { name: "an older list", by: "upsert", write: { list_id: "L1", list_updated_at: T1 }, expect: { list_id: "L2", list_updated_at: T2 } },
      { name: "a newer list", by: "upsert", write: { list_id: "L3", list_updated_at: T3 }, expect: { list_id: "L3", list_updated_at: T3 } },
      { name: "an older list with a newer text", by: "update", write: { list_id: "L1", list_updated_at: T1, text: "newest", text_updated_at: T3 }, expect: { list_id: "L2", text: "newest" } },
      { name: "no guarded columns", by: "upsert", write: {}, expect: { text: "newer", is_pinned: true, list_id: "L2" } },
    ];
    for (const { name, write, by, expect } of cases) {
      const id = uid();
      const inserted = await c.from("Q7_tasks").insert(taskRow(code, id, { ...held, sort_order: 1 }));
      assert.equal(inserted.error, null, name);
      const fields = { ...write, sort_order: 7 };
      const result =
        by === "upsert"
          ? await c.from("Q7_tasks").upsert([{ client_id: id, sync_code: code, ...fields }], { onConflict: "client_id" }).select("client_id")
          : await c.from("Q7_tasks").update(fields).eq("client_id", id).eq("sync_code", code).select("client_id");
      assert.equal(result.error, null, name);
      const row = await stored(id);
      assert.deepEqual(Object.fromEntries(Object.keys({ ...expect, sort_order: 7 }).map((key) => [key, row[key]])), { ...expect, sort_order: 7 }, name);
    }
  });

  it("an upload without deletion columns leaves a deleted row deleted and makes a new row live", async () => {
    const c = h.client(code);
    const gone = uid();
    const fresh = uid();
    await c.from("Q7_tasks").insert(taskRow(code, gone, { deleted: true, deleted_at: T2 }));
    const upload = (id: string) => {
      const { deleted: _d, deleted_at: _a, ...row } = taskRow(code, id, { sort_order: 3 });
      return row;
    };
    const result = await c.from("Q7_tasks").upsert([upload(gone), upload(fresh)], { onConflict: "client_id" }).select("client_id");
    assert.equal(result.error, null);
    const [kept, made] = [await stored(gone), await stored(fresh)];
    assert.deepEqual([kept.deleted, (kept.deleted_at as Date).toISOString(), kept.sort_order], [true, T2, 3]);
    assert.deepEqual([made.deleted, made.deleted_at, made.sort_order], [false, null, 3]);
    // A restore writes the deletion columns itself.
    await c.from("Q7_tasks").update({ deleted: false, deleted_at: null }).eq("client_id", gone).eq("sync_code", code);
    assert.equal((await stored(gone)).deleted, false);
  });

  it("never take a client change time beyond the server's clock, so a device whose clock runs ahead freezes nothing", async () => {
    const c = h.client(code);
    const ahead = new Date(Date.now() + 3600_000).toISOString();
    const id = uid();
    const first = await c
      .from("Q7_tasks")
      .upsert([taskRow(code, id, { text: "from the fast clock", updated_at: ahead, text_updated_at: ahead, is_pinned: true, pin_order: 1, pin_updated_at: ahead, list_id: "L1", list_updated_at: ahead })], { onConflict: "client_id" })
      .select("client_id,updated_at,text_updated_at,pin_updated_at,list_updated_at");
    assert.equal(first.error, null);
    // The writer sees the times its row was stored with: the server's, not its own.
    const back = first.data![0] as Record<string, string>;
    for (const column of ["updated_at", "text_updated_at", "pin_updated_at", "list_updated_at"]) {
      assert.ok(Date.parse(back[column]) <= Date.now() + 5000, `${column} is bounded by the server's clock: ${back[column]}`);
    }
    // A later edit, pin and move from a device with a true clock win.
    await new Promise((done) => setTimeout(done, 20));
    const later = new Date().toISOString();
    const second = await c
      .from("Q7_tasks")
      .update({ text: "later edit", text_updated_at: later, is_pinned: false, pin_order: null, pin_updated_at: later, list_id: "L2", list_updated_at: later, updated_at: later })
      .eq("client_id", id)
      .eq("sync_code", code)
      .select("text,is_pinned,list_id");
    assert.equal(second.error, null);
    assert.deepEqual(second.data, [{ text: "later edit", is_pinned: false, list_id: "L2" }]);

    // A small skew is the client's own time; a write kept back shows the kept row to its writer.
    const skewed = new Date(Date.now() + 2000).toISOString();
    const kept = await c
      .from("Q7_tasks")
      .update({ text: "stale copy", text_updated_at: "2026-01-02T00:00:00.000Z", list_id: "L3", list_updated_at: skewed })
      .eq("client_id", id)
      .eq("sync_code", code)
      .select("text,text_updated_at,list_id,list_updated_at");
    assert.equal(kept.error, null);
    const row = kept.data![0] as Record<string, string>;
    assert.equal(row.text, "later edit");
    assert.equal(Date.parse(row.text_updated_at), Date.parse(later));
    assert.deepEqual([row.list_id, Date.parse(row.list_updated_at)], ["L3", Date.parse(skewed)]);
  });

  it("bound a list row's change time by the server's clock, so a rename from a fast clock does not win every later one", async () => {
    const c = h.client(code);
    const id = uid();
    const ahead = new Date(Date.now() + 3600_000).toISOString();
    const written = await c
      .from("Q7_task_lists")
      .upsert({ id, sync_code: code, name: "fast", color: "#D81E5B", position: 5, updated_at: ahead }, { onConflict: "id" })
      .select("id,updated_at");
    assert.equal(written.error, null);
    assert.ok(Date.parse((written.data![0] as Record<string, string>).updated_at) <= Date.now() + 5000);
    const renamed = await c.from("Q7_task_lists").update({ name: "later", updated_at: new Date().toISOString() }).eq("id", id).select("name,updated_at");
    assert.equal(renamed.error, null);
    assert.ok(Date.parse((renamed.data![0] as Record<string, string>).updated_at) <= Date.now() + 5000);
  });
});
