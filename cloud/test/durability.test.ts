// The cluster that `make run` starts holds the user's own data: every write it
// acknowledged is still there after the server crashes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startHarness, taskRow, uid, type Harness } from "./harness.ts";

let h: Harness;
before(async () => {
  h = await startHarness({ asMakeRun: true });
});
after(async () => {
  await h.close();
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("the user's cluster", () => {
  it("runs with the server's durability on", async () => {
    for (const setting of ["fsync", "synchronous_commit", "full_page_writes"]) {
      const r = await h.db.query(`SHOW ${setting}`);
      assert.equal(r.rows[0][setting], "on", setting);
    }
  });

  it("keeps every acknowledged write through a crash of the server", async () => {
    const code = await h.newCode();
    const writer = h.client(code);
    const acknowledged: string[] = [];
    // Writers go on until their first refused write (the server is gone), bounded in count.
    const write = async (): Promise<void> => {
      for (let i = 0; i < 3000; i++) {
        const id = uid();
        const { status } = await writer.from("Q7_tasks").insert(taskRow(code, id));
        if (status !== 201) return;
        acknowledged.push(id);
      }
    };
    const writers = Array.from({ length: 8 }, write);
    for (let i = 0; i < 400 && acknowledged.length < 300; i++) await sleep(25);
    assert.ok(acknowledged.length >= 300, "writes went through before the crash");
    await h.crashDatabase();
    await Promise.all(writers);

    await h.startDatabase();
    let stored: Set<string> | null = null;
    for (let i = 0; i < 200 && stored === null; i++) {
      try {
        const r = await h.db.query<{ client_id: string }>('SELECT client_id FROM public."Q7_tasks" WHERE sync_code = $1', [code]);
        stored = new Set(r.rows.map((row) => row.client_id));
      } catch {
        await sleep(50); // still starting up
      }
    }
    assert.ok(stored, "the database came back");
    const lost = acknowledged.filter((id) => !stored!.has(id));
    assert.deepEqual(lost, [], `${lost.length} of ${acknowledged.length} acknowledged rows lost`);
  });
});
