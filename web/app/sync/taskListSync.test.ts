// @vitest-environment node
import { describe, expect, it } from "vitest";
import { makeList, makeTask } from "@/app/tasks/testing";
import type { TaskList } from "@/app/tasks/types";
import { decryptText, encryptText } from "./encryption";
import { syncFixture } from "./testing";
import { TaskListSync, decryptTaskLists, ensureSyncContext, mergeTaskLists } from "./taskListSync";

const CODE = "ABCD-EFGH";
const T1 = "2026-01-01T00:00:00.000Z";
const T2 = "2026-02-01T00:00:00.000Z";

describe("mergeTaskLists", () => {
  const cases: { name: string; local: TaskList[]; rows: TaskList[]; pending?: string[]; expect: Partial<TaskList>[] }[] = [
    {
      name: "a dirty local list takes nothing from the row",
      local: [makeList({ id: "a", name: "mine", position: 0, isDirty: true, updated_at: T1 })],
      rows: [makeList({ id: "a", name: "theirs", position: 3, updated_at: T2 })],
      expect: [{ id: "a", name: "mine", position: 0, isDirty: true }],
    },
    {
      name: "a move elsewhere is taken even when the local list is newer",
      local: [makeList({ id: "a", name: "mine", position: 0, updated_at: T2 })],
      rows: [makeList({ id: "a", name: "old", position: 2, updated_at: T1 })],
      expect: [{ id: "a", name: "mine", position: 2, is_default: false, updated_at: T1, isDirty: false }],
    },
    {
      name: "a rename that came with a move is taken when the row is newer",
      local: [makeList({ id: "a", name: "mine", color: "#111111", position: 1, updated_at: T1 })],
      rows: [makeList({ id: "a", name: "renamed", color: "#222222", position: 0, updated_at: T2 })],
      expect: [{ id: "a", name: "renamed", color: "#222222", position: 0, is_default: true }],
    },
    {
      name: "equal times keep the local list",
      local: [makeList({ id: "a", name: "mine", position: 0, updated_at: T1 })],
      rows: [makeList({ id: "a", name: "theirs", position: 0, updated_at: T1 })],
      expect: [{ id: "a", name: "mine" }],
    },
    {
      name: "a row without position sorts last and is not the default",
      local: [],
      rows: [
        makeList({ id: "n", position: undefined as unknown as number }),
        makeList({ id: "b", position: 5 }),
        makeList({ id: "a", position: 0 }),
      ],
      expect: [
        { id: "a", is_default: true },
        { id: "b", position: 5 },
        { id: "n", position: 1005, is_default: false },
      ],
    },
    {
      name: "lists deleted elsewhere leave, dirty or not; local-only lists stay",
      local: [
        makeList({ id: "gone", position: 1, isDirty: true }),
        makeList({ id: "gone2", position: 2 }),
        makeList({ id: "new", position: 3, isDirty: true }),
      ],
      rows: [makeList({ id: "gone", deleted: true }), makeList({ id: "gone2", deleted: true }), makeList({ id: "p", position: 0 })],
      expect: [{ id: "p" }, { id: "new", isDirty: true }],
    },
    {
      name: "a list whose deletion is still being written does not come back",
      local: [makeList({ id: "p", position: 0 })],
      rows: [makeList({ id: "p", position: 0 }), makeList({ id: "x", position: 1 })],
      pending: ["x"],
      expect: [{ id: "p" }],
    },
  ];
  it.each(cases)("$name", ({ local, rows, pending, expect: expected }) => {
    const merged = mergeTaskLists({ local, rows, pendingDeletion: new Set(pending ?? []) });
    expect(merged.map((list) => list.id)).toEqual(expected.map((list) => list.id));
    merged.forEach((list, index) => expect(list).toMatchObject(expected[index]));
  });
});

describe("decryptTaskLists", () => {
  it("decrypts names and keeps an undecryptable one as the placeholder with its ciphertext", async () => {
    const mine = await encryptText("Groceries", CODE);
    const foreign = await encryptText("Secret", "ZZZZ-ZZZZ");
    const out = await decryptTaskLists(
      [
        makeList({ id: "a", name: "[ENCRYPTED]", name_encrypted: mine }),
        makeList({ id: "b", name: "[ENCRYPTED]", name_encrypted: foreign }),
        makeList({ id: "c", name: "Plain", name_encrypted: "not:encrypted!" }),
      ],
      CODE,
      { log() {}, warn() {}, error() {} },
    );
    expect(out.map((list) => [list.name, list.name_encrypted])).toEqual([
      ["Groceries", mine],
      ["[ENCRYPTED]", foreign],
      ["Plain", "not:encrypted!"],
    ]);
  });
});

describe("TaskListSync", () => {
  it("uploads dirty lists encrypted, asks each row back and marks them clean", async () => {
    const f = syncFixture();
    f.db.table("Q7_task_lists").push({ id: "p", sync_code: CODE, name: "Personal", position: 0, is_default: true, deleted: false, updated_at: T1 });
    f.store.setTaskLists([makeList({ id: "p", name: "Personal", position: 0, updated_at: T1 }), makeList({ id: "w", name: "Work", position: 1, isDirty: true })]);
    await TaskListSync(f.env);
    const [upload] = f.db.of("Q7_task_lists", "upsert");
    const row = upload.rows![0];
    expect(row).toMatchObject({ id: "w", sync_code: CODE, name: "[ENCRYPTED]", position: 1, is_default: false, deleted: false });
    expect(await decryptText(row.name_encrypted as string, CODE)).toBe("Work");
    expect(f.store.taskLists.map((list) => [list.id, list.isDirty])).toEqual([["p", false], ["w", false]]);
    expect(JSON.parse(f.storage.getItem(`taskLists_${CODE}`)!)).toHaveLength(2);
    expect(f.log.lines.join("\n")).not.toContain(CODE);
  });

  it("on a clock that runs ahead keeps the time the row stored, so a rename elsewhere afterwards is taken", async () => {
    const f = syncFixture();
    const serverNow = f.clock.now;
    f.clock.now = serverNow + 3600_000;
    // The database bounds change times by its own clock, as its trigger does.
    f.db.afterWrite = (table, row) => {
      if (table === "Q7_task_lists" && Date.parse(row.updated_at as string) > serverNow + 5000) row.updated_at = new Date(serverNow).toISOString();
    };
    f.store.setTaskLists([makeList({ id: "w", name: "Work", position: 0, isDirty: true, updated_at: new Date(f.clock.now).toISOString() })]);
    await TaskListSync(f.env);
    expect(f.store.taskLists[0]).toMatchObject({ isDirty: false, updated_at: new Date(serverNow).toISOString() });

    const stored = f.db.table("Q7_task_lists").find((row) => row.id === "w")!;
    Object.assign(stored, { name: "[ENCRYPTED]", name_encrypted: await encryptText("Renamed elsewhere", CODE), updated_at: new Date(serverNow + 60_000).toISOString() });
    await TaskListSync(f.env);
    expect(f.store.taskLists[0].name).toBe("Renamed elsewhere");
  });

  it("keeps a list dirty when its upload fails or writes no row, and never re-uploads an undecryptable name as text", async () => {
    const f = syncFixture();
    const foreign = (await encryptText("Hidden", "ZZZZ-ZZZZ"))!;
    f.db.table("Q7_task_lists").push({ id: "u", sync_code: CODE, name: "[ENCRYPTED]", name_encrypted: foreign, position: 1, deleted: false, updated_at: T1 });
    f.store.setTaskLists([
      makeList({ id: "u", name: "[ENCRYPTED]", name_encrypted: foreign, position: 2, isDirty: true, updated_at: T1 }),
      makeList({ id: "x", name: "X", position: 3, isDirty: true }),
    ]);
    f.db.failures.push({ table: "Q7_task_lists", kind: "upsert", when: (rows) => rows?.[0]?.id === "x", reply: { message: "boom", code: "XX000" } });
    await TaskListSync(f.env);
    const sent = f.db.of("Q7_task_lists", "upsert").map((r) => r.rows![0]);
    expect(sent.find((row) => row.id === "u")).toMatchObject({ name: "[ENCRYPTED]", name_encrypted: foreign });
    expect(f.store.taskLists.find((list) => list.id === "x")?.isDirty).toBe(true);
    expect(f.store.taskLists.find((list) => list.id === "u")?.isDirty).toBe(false);
  });

  it("writes a plain empty name with name_encrypted null", async () => {
    const f = syncFixture();
    f.store.setTaskLists([makeList({ id: "e", name: "", position: 0, isDirty: true })]);
    await TaskListSync(f.env);
    expect(f.db.of("Q7_task_lists", "upsert")[0].rows![0]).toMatchObject({ name: "", name_encrypted: null });
  });

  it("skips within 10 s of a user change, without a code, and leaves the lists on a fetch error", async () => {
    const f = syncFixture();
    f.store.setTaskLists([makeList({ id: "a", isDirty: true })]);
    f.store.lastUserActionAt = f.clock.now - 4000;
    await TaskListSync(f.env);
    expect(f.log.lines.some((l) => l.includes("[TaskListSync] Skipping - recent user action (4000ms ago)"))).toBe(true);
    expect(f.db.requests).toHaveLength(0);

    f.clock.now += 10_000;
    f.db.failures.push({ table: "Q7_task_lists", kind: "select", reply: { message: "down" } });
    const before = f.store.taskLists;
    await TaskListSync(f.env);
    expect(f.store.taskLists).toBe(before);

    const none = syncFixture({ code: null });
    await TaskListSync(none.env);
    expect(none.log.lines).toContain("[TaskListSync] No sync code, skipping");
  });

  describe("tasks left in a deleted list", () => {
    // Lists "p" (default) and "w" live; "x" deleted elsewhere; "y" deleted here with its row not yet written.
    function stranded() {
      const f = syncFixture({ rows: true });
      f.db.table("Q7_task_lists").push(
        { id: "w", sync_code: CODE, name: "Work", position: 1, deleted: false, updated_at: T1 },
        { id: "p", sync_code: CODE, name: "Personal", position: 0, is_default: true, deleted: false, updated_at: T1 },
        { id: "x", sync_code: CODE, name: "Gone", position: 2, deleted: true, updated_at: T2 },
        { id: "y", sync_code: CODE, name: "Going", position: 3, deleted: false, updated_at: T1 },
      );
      f.store.setTaskLists([makeList({ id: "p", name: "Personal", position: 0, updated_at: T1 }), makeList({ id: "w", name: "Work", position: 1, updated_at: T1 })]);
      f.storage.setItem("pendingListDeletions", JSON.stringify({ y: f.clock.now }));
      const tasks = [
        makeTask({ id: "in-x", list_id: "x" }),
        makeTask({ id: "in-y", list_id: "y" }),
        makeTask({ id: "in-w", list_id: "w" }),
        // A list this page has not fetched yet (made elsewhere just now) is not a deleted one.
        makeTask({ id: "in-new", list_id: "not-yet-fetched" }),
      ];
      f.store.setTasks(tasks);
      for (const task of tasks) f.db.table("Q7_tasks").push({ client_id: task.id, sync_code: CODE, list_id: task.list_id, deleted: false });
      return f;
    }
    const listOf = (f: ReturnType<typeof stranded>) => Object.fromEntries(f.store.tasks.map((task) => [task.id, [task.list_id, task.isDirty]]));
    const rowListOf = (f: ReturnType<typeof stranded>) => Object.fromEntries(f.db.table("Q7_tasks").map((row) => [row.client_id, row.list_id]));

    it("go to the default list, here and in their rows", async () => {
      const f = stranded();
      await TaskListSync(f.env);
      expect(f.store.taskLists.map((list) => list.id)).toEqual(["p", "w"]);
      expect(listOf(f)).toEqual({ "in-x": ["p", false], "in-y": ["p", false], "in-w": ["w", false], "in-new": ["not-yet-fetched", false] });
      expect(rowListOf(f)).toEqual({ "in-x": "p", "in-y": "p", "in-w": "w", "in-new": "not-yet-fetched" });
      expect(f.store.lastUserActionAt).toBe(0);
    });

    it("stay dirty in the default list when their row write fails or writes no row", async () => {
      const f = stranded();
      f.db.table("Q7_tasks").splice(f.db.table("Q7_tasks").findIndex((row) => row.client_id === "in-y"), 1);
      f.db.failures.push({ table: "Q7_tasks", kind: "update", reply: { message: "boom", code: "XX000" }, times: 1 });
      await TaskListSync(f.env);
      expect(listOf(f)).toMatchObject({ "in-x": ["p", true], "in-y": ["p", true] });
      expect(rowListOf(f)["in-x"]).toBe("x");
      expect(JSON.parse(f.storage.getItem("dirtyTasksMetadata") ?? "{}")).toMatchObject({ "in-x": { isDirty: true }, "in-y": { isDirty: true } });
    });
  });

  it("reads every row past the service's page size", async () => {
    const f = syncFixture();
    for (let i = 0; i < 2000; i++) f.db.table("Q7_task_lists").push({ id: `l${String(i).padStart(4, "0")}`, sync_code: CODE, name: `n${i}`, position: i, deleted: false, updated_at: T1 });
    await TaskListSync(f.env);
    expect(f.store.taskLists).toHaveLength(2000);
    expect(f.db.of("Q7_task_lists", "select").map((r) => r.range![0])).toEqual([0, 1000, 2000, 3000, 4000]);
  });
});

describe("ensureSyncContext", () => {
  it("creates a code when there is none and gets the server's default lists", async () => {
    const f = syncFixture({ code: null });
    f.db.rpcs.set("create_sync_code", () => ({ data: { success: true, sync_code: "NEWC-ODE1" }, error: null }));
    f.db.rpcs.set("ensure_default_task_lists", (args) => ({
      data: [
        { id: "d0", sync_code: args.p_sync_code, name: "Personal", position: 0, is_default: true },
        { id: "d1", sync_code: args.p_sync_code, name: "Work", position: 1 },
      ],
      error: null,
    }));
    const context = await ensureSyncContext(f.env, { selectedListId: null });
    expect(context).toEqual({ syncCode: "NEWC-ODE1", listId: "d0" });
    expect(f.adopted).toEqual(["NEWC-ODE1"]);
    const create = f.db.of("create_sync_code", "rpc")[0].fields!;
    expect(create).toEqual({ p_device_id: "windows_1_test", p_ip_address: "203.0.113.7", p_user_agent: "Q7-Tasks/windows/TestAgent" });
    expect(f.store.taskLists.map((list) => list.name)).toEqual(["Personal", "Work"]);
  });

  it.each([
    ["an error reply", { data: null, error: { message: "rate_limit_exceeded" } }],
    ["a refusal", { data: { success: false, error: "rate_limit_exceeded", message_en: "Too many" }, error: null }],
  ])("without a code it keeps lists locally after %s, so the task is still added", async (_name, reply) => {
    const f = syncFixture({ code: null });
    f.db.rpcs.set("create_sync_code", () => reply);
    const context = await ensureSyncContext(f.env, { selectedListId: null });
    expect(context.syncCode).toBeNull();
    expect(f.store.taskLists.map((list) => list.name)).toEqual(["Personal", "Work", "Shopping"]);
    expect(context.listId).toBe(f.store.taskLists[0].id);
    expect(await f.store.addTask("kept", false)).toBe(true);
  });

  it("takes the code's rows (decrypted) unless the user just changed something, keeping unsent local lists", async () => {
    const f = syncFixture();
    const enc = await encryptText("Home", CODE);
    f.db.table("Q7_task_lists").push(
      { id: "h", sync_code: CODE, name: "[ENCRYPTED]", name_encrypted: enc, position: 0, is_default: true, deleted: null },
      { id: "gone", sync_code: CODE, name: "Old", position: 1, deleted: true },
    );
    f.store.setTaskLists([makeList({ id: "offline", name: "Made offline", position: 1, isDirty: true })]);
    f.store.lastUserActionAt = f.clock.now - 1000;
    expect(await ensureSyncContext(f.env, { selectedListId: "sel" })).toEqual({ syncCode: CODE, listId: "sel" });
    expect(f.store.taskLists.map((list) => list.id)).toEqual(["offline"]);

    f.clock.now += 20_000;
    expect(await ensureSyncContext(f.env, { selectedListId: null })).toEqual({ syncCode: CODE, listId: "h" });
    expect(f.store.taskLists.map((list) => [list.id, list.name])).toEqual([["h", "Home"], ["offline", "Made offline"]]);
  });

  it("falls back to the stored lists when the fetch fails", async () => {
    const f = syncFixture();
    f.storage.setItem(`taskLists_${CODE}`, JSON.stringify([makeList({ id: "s1", position: 1 }), makeList({ id: "s0", position: 0, is_default: true })]));
    f.db.failures.push({ table: "Q7_task_lists", kind: "select", reply: { message: "offline" } });
    expect(await ensureSyncContext(f.env, { selectedListId: null })).toEqual({ syncCode: CODE, listId: "s0" });
    expect(f.store.taskLists.map((list) => list.id)).toEqual(["s0", "s1"]);

    // A stale flag does not name another list than the one shown as the default (the lowest position).
    const stale = syncFixture();
    stale.storage.setItem(`taskLists_${CODE}`, JSON.stringify([makeList({ id: "s1", position: 1, is_default: true }), makeList({ id: "s0", position: 0, is_default: false })]));
    stale.db.failures.push({ table: "Q7_task_lists", kind: "select", reply: { message: "offline" } });
    expect(await ensureSyncContext(stale.env, { selectedListId: null })).toEqual({ syncCode: CODE, listId: "s0" });
  });

  it("uploads the page's own lists to a code that has none instead of making new ones", async () => {
    const f = syncFixture();
    f.store.setTaskLists([makeList({ id: "mine", name: "Mine", position: 0, is_default: true, isDirty: true })]);
    expect(await ensureSyncContext(f.env, { selectedListId: null })).toEqual({ syncCode: CODE, listId: "mine" });
    expect(f.db.of("ensure_default_task_lists", "rpc")).toHaveLength(0);
    expect(f.db.table("Q7_task_lists").map((row) => row.id)).toEqual(["mine"]);
    expect(f.store.taskLists[0].isDirty).toBe(false);
  });
});

describe("this page's own default lists", () => {
  /** A page that made its own lists while it had no code, a task in its "Work", then got a code. */
  async function pageWithOwnDefaults() {
    const f = syncFixture({ code: null });
    f.db.rpcs.set("create_sync_code", () => ({ data: null, error: { message: "offline" } }));
    await ensureSyncContext(f.env, { selectedListId: null });
    expect(await f.store.addTask("made before the code", false)).toBe(true);
    const work = f.store.taskLists.find((list) => list.name === "Work")!;
    await f.store.moveTaskToList(f.store.tasks[0].id, work.id);
    f.storage.setItem("syncCode", CODE);
    return f;
  }

  it("give way to the code's lists when a code is linked, their tasks following by position", async () => {
    const f = await pageWithOwnDefaults();
    f.db.table("Q7_task_lists").push(
      { id: "srv0", sync_code: CODE, name: "Personal", position: 0, is_default: true, deleted: false },
      { id: "srv1", sync_code: CODE, name: "Work", position: 1, deleted: false },
    );
    f.clock.now += 60_000;
    await ensureSyncContext(f.env, { selectedListId: null });
    expect(f.store.taskLists.map((list) => list.id)).toEqual(["srv0", "srv1"]);
    expect(f.store.tasks[0]).toMatchObject({ list_id: "srv1", isDirty: true });
  });

  it("give way to the server's defaults when the code has no lists, sending none of their own up", async () => {
    const f = await pageWithOwnDefaults();
    f.db.rpcs.set("ensure_default_task_lists", () => ({
      data: [
        { id: "srv0", sync_code: CODE, name: "Personal", position: 0, is_default: true, deleted: false },
        { id: "srv1", sync_code: CODE, name: "Work", position: 1, deleted: false },
        { id: "srv2", sync_code: CODE, name: "Shopping", position: 2, deleted: false },
      ],
      error: null,
    }));
    f.clock.now += 60_000;
    expect(await ensureSyncContext(f.env, { selectedListId: null })).toEqual({ syncCode: CODE, listId: "srv0" });
    expect(f.db.table("Q7_task_lists")).toHaveLength(0);
    expect(f.store.taskLists.map((list) => list.id)).toEqual(["srv0", "srv1", "srv2"]);
    expect(f.store.tasks[0]).toMatchObject({ list_id: "srv1", isDirty: true });
  });

  it("give way to the code's lists at the list sync after a link, before any reload, deleted and renamed lists included", async () => {
    const f = await pageWithOwnDefaults();
    f.db.table("Q7_task_lists").push(
      { id: "srv0", sync_code: CODE, name: "Home", position: 0, is_default: true, deleted: false, updated_at: T2 },
      { id: "srv1", sync_code: CODE, name: "Office", position: 1, deleted: false, updated_at: T2 },
      { id: "srv2", sync_code: CODE, name: "Shopping", position: 2, deleted: true, updated_at: T2 },
    );
    f.clock.now += 60_000;
    await TaskListSync(f.env);
    expect(f.db.of("Q7_task_lists", "upsert")).toHaveLength(0);
    expect(f.db.table("Q7_task_lists")).toHaveLength(3);
    expect(f.store.taskLists.map((list) => [list.id, list.name])).toEqual([["srv0", "Home"], ["srv1", "Office"]]);
    expect(f.store.tasks[0]).toMatchObject({ list_id: "srv1", isDirty: true });
  });

  it("are not sent up by the list sync while the code has no lists", async () => {
    const f = await pageWithOwnDefaults();
    f.clock.now += 60_000;
    await TaskListSync(f.env);
    expect(f.db.of("Q7_task_lists", "upsert")).toHaveLength(0);
    expect(f.store.taskLists.map((list) => list.name)).toEqual(["Personal", "Work", "Shopping"]);
  });

  it("concurrent calls without a code make one code", async () => {
    const f = syncFixture({ code: null });
    let made = 0;
    f.db.rpcs.set("create_sync_code", () => ({ data: { success: true, sync_code: `CODE-000${++made}` }, error: null }));
    f.db.rpcs.set("ensure_default_task_lists", () => ({ data: [{ id: "d0", name: "Personal", position: 0, is_default: true }], error: null }));
    const contexts = await Promise.all([1, 2, 3].map(() => ensureSyncContext(f.env, { selectedListId: null })));
    expect(made).toBe(1);
    expect(contexts.map((c) => c.syncCode)).toEqual(["CODE-0001", "CODE-0001", "CODE-0001"]);
  });
});
