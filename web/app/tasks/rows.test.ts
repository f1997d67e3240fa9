import { describe, expect, it } from "vitest";
import { createTaskRowWriter, storedTaskTimes, takeStoredTimes, type DatabaseClientLike, type DbResult } from "./rows";
import { makeTask } from "./testing";

/** Records the query a writer builds; every query answers `reply`. */
function recordingClient(reply: DbResult = { data: [{ client_id: "task_1" }], error: null }) {
  const steps: unknown[][] = [];
  const done = Promise.resolve(reply);
  const builder = {
    eq: (column: string, value: unknown) => (steps.push(["eq", column, value]), builder),
    order: (column: string, options: { ascending: boolean }) => (steps.push(["order", column, options.ascending]), builder),
    select: (columns: string) => (steps.push(["select", columns]), builder),
    then: done.then.bind(done),
  };
  const client: DatabaseClientLike = {
    from: (table) => {
      steps.push(["from", table]);
      return {
        update: (fields) => (steps.push(["update", fields]), builder),
        upsert: (row, options) => (steps.push(["upsert", row, options.onConflict]), builder),
        select: (columns) => (steps.push(["select", columns]), builder),
      };
    },
    rpc: (name, args) => (steps.push(["rpc", name, args]), builder),
  };
  return { client, steps };
}

describe("row writer over the database client", () => {
  it("matches a task row by code, or by this device without one", async () => {
    const { client, steps } = recordingClient();
    const writer = createTaskRowWriter(client);
    await writer.updateTask("task_1", { syncCode: "CODE", deviceId: "webapp_1" }, { deleted: true });
    await writer.updateTask("task_2", { syncCode: null, deviceId: "webapp_1" }, { is_pinned: true });
    expect(steps).toEqual([
      ["from", "Q7_tasks"],
      ["update", { deleted: true }],
      ["eq", "client_id", "task_1"],
      ["eq", "sync_code", "CODE"],
      ["select", "client_id,updated_at,text_updated_at,pin_updated_at,list_updated_at"],
      ["from", "Q7_tasks"],
      ["update", { is_pinned: true }],
      ["eq", "client_id", "task_2"],
      ["eq", "user_id", "00000000-0000-0000-0000-000000000000"],
      ["eq", "device_id", "webapp_1"],
      ["select", "client_id,updated_at,text_updated_at,pin_updated_at,list_updated_at"],
    ]);
  });

  it("reads the stored order and writes lists on their id", async () => {
    const { client, steps } = recordingClient();
    const writer = createTaskRowWriter(client);
    await writer.fetchTaskOrder("CODE");
    await writer.upsertTaskList({ id: "L1" });
    expect(steps.filter((step) => step[0] === "order").map((step) => step.slice(1))).toEqual([
      ["is_pinned", false],
      ["pin_order", true],
      ["sort_order", true],
      ["updated_at", false],
    ]);
    expect(steps.slice(-2)).toEqual([
      ["upsert", { id: "L1" }, "id"],
      ["select", "id,updated_at"],
    ]);
  });

  // What the service answers to a write whose code header is missing or stale: no error, no row.
  it.each([
    ["no row back", { data: [], error: null }, "NO_ROW_WRITTEN"],
    ["nothing at all", { data: null, error: null }, "NO_ROW_WRITTEN"],
    ["the service's own error", { data: null, error: { message: "denied", code: "42501" } }, "42501"],
  ] as const)("reports a write with %s as failed", async (_name, reply, code) => {
    const writer = createTaskRowWriter(recordingClient(reply).client);
    const results = [
      await writer.updateTask("task_1", { syncCode: "STALE", deviceId: "webapp_1" }, { is_pinned: true }),
      await writer.upsertTaskList({ id: "L1" }),
      await writer.updateTaskList("L1", { deleted: true }),
    ];
    for (const result of results) expect(result.error?.code).toBe(code);
  });

  it("passes a written row through", async () => {
    const writer = createTaskRowWriter(recordingClient().client);
    const result = await writer.updateTask("task_1", { syncCode: "CODE", deviceId: "webapp_1" }, { deleted: true });
    expect(result).toEqual({ data: [{ client_id: "task_1" }], error: null });
  });
});

describe("times a write takes back from its row", () => {
  const sentAt = Date.parse("2030-01-01T00:00:00.000Z");
  const storedAt = Date.parse("2026-12-17T12:00:00.000Z");
  const stored = storedTaskTimes([{ client_id: "t", updated_at: "2026-12-17T12:00:00.000Z", pin_updated_at: "2026-12-17T12:00:00.000Z", text_updated_at: "" }]);

  it("reads the row's times, skipping empty ones", () => {
    expect(stored).toEqual({ updatedAt: storedAt, pinUpdatedAt: storedAt });
  });

  it.each([
    ["a time this write sent takes the row's", { updatedAt: sentAt, pinUpdatedAt: sentAt }, { updatedAt: storedAt, pinUpdatedAt: storedAt }],
    ["a time changed again since keeps its own", { updatedAt: sentAt + 1, pinUpdatedAt: sentAt }, { updatedAt: sentAt + 1, pinUpdatedAt: storedAt }],
  ])("%s", (_name, now, expected) => {
    const task = makeTask({ id: "t", ...now });
    expect(takeStoredTimes(task, { updatedAt: sentAt, pinUpdatedAt: sentAt }, stored)).toMatchObject(expected);
  });

  it("changes nothing when the row stored what was sent, or a time was not sent", () => {
    const task = makeTask({ id: "t", updatedAt: storedAt, textUpdatedAt: sentAt });
    expect(takeStoredTimes(task, { updatedAt: storedAt, textUpdatedAt: sentAt }, stored)).toBeNull();
  });
});
