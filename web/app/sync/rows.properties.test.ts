// @vitest-environment node
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { encryptText } from "./encryption";
import { listFromRow } from "./taskListSync";
import { checkTaskRow, checkTaskRows, decryptTaskRows, taskFromRow } from "./taskRows";

// Properties of the readers of database rows: another device can write any row,
// so whatever a row holds, the readers answer without throwing, give tasks with
// the types the page relies on, and only the code's key turns ciphertext into text.

const quiet = { warn: () => {} };
const column = fc.oneof(fc.string(), fc.integer(), fc.double(), fc.boolean(), fc.constant(null), fc.jsonValue());
const row = fc.record(
  {
    id: column,
    client_id: column,
    text: column,
    text_encrypted: fc.oneof(column, fc.constant("AAAAAAAAAAAAAAAAAAAAAA==:AAAAAAAAAAAAAAAAAAAAAA==")),
    created_at: fc.oneof(column, fc.date({ noInvalidDate: true }).map((d) => d.toISOString())),
    updated_at: column,
    text_updated_at: column,
    deleted: column,
    deleted_at: column,
    is_pinned: column,
    pin_order: column,
    sort_order: column,
    list_id: column,
    position: column,
    name: column,
    color: column,
  },
  { requiredKeys: [] },
);
const rows = fc.oneof(fc.array(fc.oneof(row, fc.jsonValue()), { maxLength: 12 }), fc.jsonValue());

describe("database row readers", () => {
  it("turn any fetched rows into well-typed tasks or skip them", () => {
    fc.assert(
      fc.property(rows, (raw) => {
        for (const checked of checkTaskRows(JSON.parse(JSON.stringify(raw) ?? "null"), quiet)) {
          expect(typeof checked.client_id).toBe("string");
          expect(checked.client_id).not.toBe("");
          const task = taskFromRow(checked, { now: 1_000 });
          expect(typeof task.text).toBe("string");
          for (const time of [task.createdAt, task.updatedAt, task.textUpdatedAt]) expect(Number.isFinite(time)).toBe(true);
          expect(Number.isFinite(task.sort_order)).toBe(true);
          expect(typeof task.isPinned).toBe("boolean");
          expect(task.list_id === null || typeof task.list_id === "string").toBe(true);
          if (task.pinOrder !== undefined) expect(Number.isFinite(task.pinOrder)).toBe(true);
        }
      }),
      { numRuns: 500 },
    );
  });

  it("read any list row as a list with an id, or skip it", () => {
    fc.assert(
      fc.property(fc.oneof(row, fc.jsonValue()), (raw) => {
        const list = listFromRow(JSON.parse(JSON.stringify(raw) ?? "null"));
        if (!list) return;
        expect(typeof list.id).toBe("string");
        expect(list.id).not.toBe("");
        expect(typeof list.name).toBe("string");
        expect(list.position === undefined || Number.isFinite(list.position)).toBe(true);
      }),
      { numRuns: 500 },
    );
  });

  it("decrypt a row's text only under the code's key, leaving every other row as fetched", async () => {
    await fc.assert(
      fc.asyncProperty(fc.string({ minLength: 1, maxLength: 40 }), fc.array(row, { maxLength: 4 }), async (plain, others) => {
        const encrypted = await encryptText(plain, "CODE-AAAA-BBBB-CCCC");
        const mine = checkTaskRow({ client_id: "task_1", text: "[ENCRYPTED]", text_encrypted: encrypted })!;
        const fetched = [mine, ...others.map((o) => checkTaskRow(JSON.parse(JSON.stringify(o)))).filter((r) => r !== null)];
        const [underCode] = await decryptTaskRows(fetched, "CODE-AAAA-BBBB-CCCC");
        expect(underCode.text).toBe(plain);
        expect(underCode.decrypted).toBe(true);
        // Under another key nothing reads as decrypted text: the row keeps what was fetched.
        const [underOther, ...rest] = await decryptTaskRows(fetched, "ZZZZ-YYYY-XXXX-WWWW");
        expect(underOther.decrypted).not.toBe(true);
        expect(["[ENCRYPTED]", encrypted]).toContain(underOther.text);
        rest.forEach((r, i) => {
          expect(r.decrypted).not.toBe(true);
          expect([fetched[i + 1].text, fetched[i + 1].text_encrypted]).toContain(r.text);
        });
      }),
      { numRuns: 60 },
    );
  });
});
