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
    `SELECT text, text_encrypted, to_char(text_updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') AS text_updated_at,
            sort_order::int, deleted, deleted_at
       FROM public."Q7_tasks" WHERE client_id = $1`,
    [clientId],
  );
  return rows[0];
}

describe("task row writes", () => {
  it("keep the row's text when an older text time arrives, by upsert or update", async () => {
    const c = h.client(code);
    const cases: { name: string; write: Record<string, unknown>; by: "upsert" | "update"; text: string; at: string }[] = [
      { name: "an older text by upsert", by: "upsert", write: { text: "[ENCRYPTED]", text_encrypted: "stale", text_updated_at: T1 }, text: "newer", at: T2 },
      { name: "an older text by update", by: "update", write: { text: "stale", text_encrypted: null, text_updated_at: T1 }, text: "newer", at: T2 },
      { name: "an equal text time", by: "upsert", write: { text: "same time", text_updated_at: T2 }, text: "same time", at: T2 },
      { name: "a newer text", by: "update", write: { text: "newest", text_updated_at: T3 }, text: "newest", at: T3 },
      { name: "no text columns", by: "upsert", write: {}, text: "newer", at: T2 },
    ];
    for (const { name, write, by, text, at } of cases) {
      const id = uid();
      const inserted = await c.from("Q7_tasks").insert(taskRow(code, id, { text: "newer", text_encrypted: null, text_updated_at: T2, sort_order: 1 }));
      assert.equal(inserted.error, null, name);
      const fields = { ...write, sort_order: 7 };
      const result =
        by === "upsert"
          ? await c.from("Q7_tasks").upsert([{ client_id: id, sync_code: code, ...fields }], { onConflict: "client_id" }).select("client_id")
          : await c.from("Q7_tasks").update(fields).eq("client_id", id).eq("sync_code", code).select("client_id");
      assert.equal(result.error, null, name);
      const row = await stored(id);
      assert.deepEqual([row.text, row.text_updated_at, row.sort_order], [text, at, 7], name);
      if (text === "newer") assert.equal(row.text_encrypted, null, name);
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
