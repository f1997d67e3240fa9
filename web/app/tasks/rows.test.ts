import { describe, expect, it } from "vitest";
import { databaseClient } from "@/app/sync/databaseClient";
import { createTaskRowWriter, type DatabaseClientLike } from "./rows";

/** Records the query a writer builds. */
function recordingClient() {
  const steps: unknown[][] = [];
  const done = Promise.resolve({ data: [] as unknown, error: null });
  const builder = {
    eq: (column: string, value: unknown) => (steps.push(["eq", column, value]), builder),
    order: (column: string, options: { ascending: boolean }) => (steps.push(["order", column, options.ascending]), builder),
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
      ["from", "Q7_tasks"],
      ["update", { is_pinned: true }],
      ["eq", "client_id", "task_2"],
      ["eq", "user_id", "00000000-0000-0000-0000-000000000000"],
      ["eq", "device_id", "webapp_1"],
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
    expect(steps.at(-1)).toEqual(["upsert", { id: "L1" }, "id"]);
  });

  it("accepts the page's database client", () => {
    expect(typeof createTaskRowWriter(databaseClient).updateTask).toBe("function");
  });
});
