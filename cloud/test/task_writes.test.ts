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
});
