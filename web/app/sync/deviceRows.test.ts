// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import type { Task } from "@/app/tasks/types";
import { moveDeviceRowsToCode, tasksForNewCode, type CodeClient } from "./deviceRows";

type RowQuery = ReturnType<ReturnType<CodeClient["from"]>["select"]>;
type RowUpdate = ReturnType<ReturnType<CodeClient["from"]>["update"]>;
import { decryptText, encryptText } from "./encryption";

const OLD = "OLDC-ODE1";
const NEW = "NEWC-ODE2-3456-7890";

/** A client over rows of several codes; reads see only the pinned code's rows. */
function fakeDatabase(
  rows: { sync_code: string; device_id: string; client_id: string; text_encrypted: string | null; deleted?: boolean; list_id?: string | null }[],
) {
  const rpcCalls: { code: string; fn: string; args: Record<string, unknown> }[] = [];
  let moveReply: { data: unknown; error: { message: string } | null } | null = null;
  const refuseUpdatesOf = new Set<string>();
  const clientFor = (code: string): CodeClient => ({
    from: () => ({
      select: () => {
        const filters: Record<string, unknown> = {};
        let from = 0;
        let to = Infinity;
        const run = () =>
          Promise.resolve({
            data: rows
              .filter(
                (row) =>
                  row.sync_code === code &&
                  Object.entries(filters).every(
                    ([k, v]) => (row as Record<string, unknown>)[k] === v || (k === "deleted" && !row.deleted && v === false),
                  ),
              )
              .slice(from, to + 1),
            error: null,
          });
        const query: RowQuery = {
          eq(column, value) {
            filters[column] = value;
            return query;
          },
          order() {
            return query;
          },
          range(a, b) {
            from = a;
            to = b;
            return query;
          },
          then(onFulfilled, onRejected) {
            return run().then(onFulfilled, onRejected);
          },
        };
        return query;
      },
      update: (values) => {
      if (refuseUpdatesOf.has(code)) return Object.assign(Promise.resolve({ error: { message: "refused" } }), { eq() { return this; }, in() { return this; } }) as unknown as RowUpdate;
      const filters: Record<string, unknown> = {};
      let ids: readonly unknown[] = [];
      const apply = () => {
        for (const row of rows) {
          if (row.sync_code === filters.sync_code && (ids.includes(row.client_id) || filters.client_id === row.client_id)) Object.assign(row, values);
        }
        return Promise.resolve({ error: null });
      };
      const update: RowUpdate = {
        eq(column, value) {
          filters[column] = value;
          return update;
        },
        in(_column, values) {
          ids = values;
          return update;
        },
        then(onFulfilled, onRejected) {
          return apply().then(onFulfilled, onRejected);
        },
      };
      return update;
      },
    }),
    rpc: async (fn, args) => {
      rpcCalls.push({ code, fn, args });
      if (moveReply) return moveReply;
      const texts = (args.p_texts ?? {}) as Record<string, string>;
      const moved = rows.filter(
        (row) =>
          row.device_id === args.p_device_id &&
          !row.deleted &&
          row.sync_code === args.p_old_sync_code &&
          (row.text_encrypted === null || row.client_id in texts),
      );
      for (const row of moved) {
        row.sync_code = NEW;
        if (row.client_id in texts) row.text_encrypted = texts[row.client_id];
      }
      return { data: moved.map((row) => row.client_id), error: null };
    },
  });
  return { clientFor, rpcCalls, rows, refuseUpdatesOf, failMove: (message: string) => (moveReply = { data: null, error: { message } }) };
}

const log = () => ({ log: vi.fn(), warn: vi.fn(), error: vi.fn() });

describe("moving this device's rows to a new code", () => {
  it("moves the old code's rows only readable under the new key; unreadable ones stay", async () => {
    const db = fakeDatabase([
      { sync_code: OLD, device_id: "dev", client_id: "a", text_encrypted: await encryptText("Buy milk", OLD), list_id: "old-list" },
      { sync_code: OLD, device_id: "dev", client_id: "b", text_encrypted: null },
      { sync_code: OLD, device_id: "dev", client_id: "c", text_encrypted: await encryptText("not ours", "SOME-OTHR") },
      { sync_code: OLD, device_id: "other", client_id: "d", text_encrypted: await encryptText("their task", OLD) },
    ]);
    const out = log();
    const moved = await moveDeviceRowsToCode({ clientFor: db.clientFor, deviceId: "dev", newCode: NEW, oldCode: OLD, log: out });
    expect([...moved].sort()).toEqual(["a", "b"]);
    const a = db.rows.find((row) => row.client_id === "a");
    expect(a?.sync_code).toBe(NEW);
    expect(await decryptText(a?.text_encrypted as string, NEW)).toBe("Buy milk");
    expect(a?.list_id).toBeNull();
    expect(db.rows.find((row) => row.client_id === "c")?.sync_code).toBe(OLD);
    expect(db.rpcCalls).toEqual([{ code: NEW, fn: "move_device_tasks_to_sync_code", args: expect.objectContaining({ p_device_id: "dev", p_new_sync_code: NEW, p_old_sync_code: OLD }) }]);
    expect(JSON.stringify(out.log.mock.calls)).not.toContain("OLDC");
  });

  it.each([
    { name: "is written under the old code first, so its row stays behind", refuseOld: false, endsUnder: OLD },
    { name: "whose write the old code refuses is written once its row has moved", refuseOld: true, endsUnder: NEW },
  ])("a completion whose row write was still owed $name, and never comes back as a task of the new code", async ({ refuseOld, endsUnder }) => {
    const db = fakeDatabase([
      { sync_code: OLD, device_id: "dev", client_id: "done", text_encrypted: null },
      { sync_code: OLD, device_id: "dev", client_id: "live", text_encrypted: null },
    ]);
    if (refuseOld) db.refuseUpdatesOf.add(OLD);
    const moved = await moveDeviceRowsToCode({ clientFor: db.clientFor, deviceId: "dev", newCode: NEW, oldCode: OLD, owedDeletions: { done: 1_000 }, log: log() });
    expect([...moved]).toEqual(["live"]);
    expect(db.rows.find((row) => row.client_id === "done")).toMatchObject({ sync_code: endsUnder, deleted: true });
  });

  it("without the old code only code-less rows may move; a refusal moves nothing and is logged without codes", async () => {
    const db = fakeDatabase([]);
    const out = log();
    expect(await moveDeviceRowsToCode({ clientFor: db.clientFor, deviceId: "dev", newCode: NEW, oldCode: null, log: out })).toEqual(new Set());
    expect(db.rpcCalls[0].args).toMatchObject({ p_old_sync_code: null, p_texts: {} });
    db.failMove(`permission denied for ${NEW}`.replace(NEW, "code"));
    expect(await moveDeviceRowsToCode({ clientFor: db.clientFor, deviceId: "dev", newCode: NEW, oldCode: OLD, log: out })).toEqual(new Set());
    expect(out.error).toHaveBeenCalledWith("❌ Failed to update tasks:", "permission denied for code");
  });
});

describe("the tasks in memory under a new code", () => {
  const task = (id: string, extra: Partial<Task> = {}): Task => ({
    id,
    text: id,
    createdAt: 1,
    updatedAt: 1,
    textUpdatedAt: 1,
    isPinned: false,
    sort_order: 0,
    isDirty: false,
    ...extra,
  });

  it("keeps moved ones, uploads never-synced ones, and gives stranded ones new ids", () => {
    const before = [
      task("moved", { lastSyncedAt: 5, list_id: "L" }),
      task("fresh", { isDirty: true }),
      task("local-clean"),
      task("stranded", { lastSyncedAt: 5, list_id: "L" }),
    ];
    const after = tasksForNewCode(before, new Set(["moved"]), 1000);
    expect(after[0]).toEqual({ ...before[0], list_id: undefined });
    expect(after[1]).toEqual(before[1]);
    expect(after[2]).toMatchObject({ id: "local-clean", isDirty: true });
    expect(after[3]).toMatchObject({ text: "stranded", isDirty: true, updatedAt: 1000 });
    expect(after.every((t) => !("list_id" in t))).toBe(true);
    expect(after[3].id).toMatch(/^task_1000_[0-9a-z]{9}$/);
    expect(after[3].lastSyncedAt).toBeUndefined();
  });
});
