// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeList, makeTask } from "@/app/tasks/testing";
import type { Task } from "@/app/tasks/types";
import { decryptText, encryptText } from "./encryption";
import { NEW_TASK_BATCH_MS, TaskSyncEngine, isNetworkFailure } from "./engine";
import { OnlineMode } from "./online";
import { SyncState } from "./syncState";
import { mergeTasks } from "./taskMerge";
import type { TaskRow } from "./taskRows";
import { changesToSend, planUpload, UPLOAD_LANES } from "./taskUpload";
import { syncFixture } from "./testing";

const CODE = "ABCD-EFGH";
const silent = { log() {}, warn() {}, error() {} };
const at = (ms: number) => new Date(ms).toISOString();

afterEach(() => vi.useRealTimers());

function row(partial: Partial<TaskRow> & { client_id: string }): TaskRow {
  return { text: "row text", list_id: "L1", sort_order: 1, created_at: at(100), updated_at: at(500), text_updated_at: at(100), ...partial };
}

describe("mergeTasks", () => {
  const NOW = 9999;
  const cases: {
    name: string;
    local: Task[];
    rows: TaskRow[];
    uploaded?: string[];
    pending?: string[];
    deleted?: string[];
    expect: Partial<Task>[];
  }[] = [
    {
      name: "order changed elsewhere wins over a dirty task and clears it when only the order differs",
      local: [makeTask({ id: "a", text: "row text", sort_order: 5, isDirty: true, updatedAt: 900 })],
      rows: [row({ client_id: "a", sort_order: 2 })],
      expect: [{ id: "a", sort_order: 2, isDirty: false, updatedAt: 500 }],
    },
    {
      name: "order changed elsewhere keeps an unsent edit dirty",
      local: [makeTask({ id: "a", text: "unsent", sort_order: 5, isDirty: true, updatedAt: 900 })],
      rows: [row({ client_id: "a", sort_order: 2 })],
      expect: [{ id: "a", text: "unsent", sort_order: 2, isDirty: true }],
    },
    {
      name: "order changed elsewhere after a successful upload is clean",
      local: [makeTask({ id: "a", text: "sent", sort_order: 5, isDirty: true })],
      rows: [row({ client_id: "a", sort_order: 2 })],
      uploaded: ["a"],
      expect: [{ id: "a", text: "sent", isDirty: false }],
    },
    {
      name: "a missing row order becomes base + 1000",
      local: [makeTask({ id: "a", sort_order: 5 })],
      rows: [row({ client_id: "b", sort_order: 7 }), row({ client_id: "a", sort_order: null })],
      expect: [{ id: "b", sort_order: 7 }, { id: "a", sort_order: 1007 }],
    },
    {
      name: "equal times go to the row",
      local: [makeTask({ id: "a", text: "mine", sort_order: 1, updatedAt: 500 })],
      rows: [row({ client_id: "a", text: "theirs" })],
      expect: [{ id: "a", text: "theirs", lastSyncedAt: NOW, isDirty: false }],
    },
    {
      name: "a newer local task stays",
      local: [makeTask({ id: "a", text: "mine", sort_order: 1, updatedAt: 600, textUpdatedAt: 600 })],
      rows: [row({ client_id: "a", text: "theirs" })],
      expect: [{ id: "a", text: "mine" }],
    },
    {
      name: "a dirty task takes a newer decrypted text and stays dirty",
      local: [makeTask({ id: "a", text: "old", sort_order: 1, isDirty: true, textUpdatedAt: 50 })],
      rows: [row({ client_id: "a", text: "newer", text_encrypted: "x", decrypted: true, text_updated_at: at(400) })],
      expect: [{ id: "a", text: "newer", isDirty: true }],
    },
    {
      name: "a dirty task keeps its own newer text over the row's",
      local: [makeTask({ id: "a", text: "mine", sort_order: 1, isDirty: true, textUpdatedAt: 800 })],
      rows: [row({ client_id: "a", text: "older", text_encrypted: "x", decrypted: true, text_updated_at: at(400) })],
      expect: [{ id: "a", text: "mine", isDirty: true }],
    },
    {
      name: "a pending operation leaves the task alone",
      local: [makeTask({ id: "a", text: "mine", sort_order: 1, updatedAt: 1 })],
      rows: [row({ client_id: "a", text: "theirs" })],
      pending: ["a"],
      expect: [{ id: "a", text: "mine" }],
    },
    {
      name: "a deleted row removes the task, dirty or not; a local-only task stays",
      local: [makeTask({ id: "gone", isDirty: true }), makeTask({ id: "local", sort_order: 3, isDirty: true })],
      rows: [row({ client_id: "gone", deleted: true })],
      expect: [{ id: "local", isDirty: true }],
    },
    {
      name: "a recently deleted task does not come back",
      local: [],
      rows: [row({ client_id: "x" })],
      deleted: ["x"],
      expect: [],
    },
    {
      name: "pinned first by pin order, then by order, the newer first where two share one (adds on two devices)",
      local: [],
      rows: [
        row({ client_id: "u2", sort_order: 1, created_at: at(2) }),
        row({ client_id: "u1", sort_order: 1, created_at: at(1) }),
        row({ client_id: "p2", is_pinned: true, pin_order: 2 }),
        row({ client_id: "p1", is_pinned: true, pin_order: 1 }),
      ],
      expect: [{ id: "p1" }, { id: "p2" }, { id: "u2" }, { id: "u1" }],
    },
  ];
  it.each(cases)("$name", ({ local, rows, uploaded, pending, deleted, expect: expected }) => {
    const merged = mergeTasks({
      local,
      rows,
      recentlyDeletedIds: new Set(deleted ?? []),
      pendingOperationIds: new Set(pending ?? []),
      uploadedIds: new Set(uploaded ?? []),
      now: NOW,
    });
    expect(merged.map((task) => task.id)).toEqual(expected.map((task) => task.id));
    merged.forEach((task, index) => expect(task).toMatchObject(expected[index]));
  });
});

describe("planUpload", () => {
  const task = makeTask({ updatedAt: 500, textUpdatedAt: 300 });
  it.each([
    ["no row", undefined, "full"],
    ["an older row", { deleted: false, updatedAt: 400, textUpdatedAt: 200 }, "full"],
    ["a deleted row", { deleted: true, updatedAt: 900, textUpdatedAt: 900 }, "skip"],
    ["a newer text", { deleted: false, updatedAt: 500, textUpdatedAt: 400 }, "keepText"],
    ["a newer row", { deleted: false, updatedAt: 600, textUpdatedAt: 600 }, "orderOnly"],
    ["a row renumbered after an unsent edit here", { deleted: false, updatedAt: 600, textUpdatedAt: 200 }, "orderAndText"],
  ] as const)("%s → %s", (_name, state, plan) => {
    expect(planUpload(task, state)).toBe(plan);
  });

  // A copy whose pin changed here at 450 and whose list never did since its creation at 100.
  const moved = makeTask({ createdAt: 100, updatedAt: 500, textUpdatedAt: 300, pinUpdatedAt: 450 });
  const live = { deleted: false, textUpdatedAt: 300 };
  it.each([
    ["no row", undefined, { pin: true, list: true }],
    ["an older row without change times", { ...live, updatedAt: 400 }, { pin: true, list: true }],
    ["an older row whose pin and list changed later elsewhere", { ...live, updatedAt: 400, pinUpdatedAt: 480, listUpdatedAt: 200 }, { pin: false, list: false }],
    ["an older row with older changes", { ...live, updatedAt: 400, pinUpdatedAt: 450, listUpdatedAt: 100 }, { pin: true, list: true }],
    ["a row only renumbered since", { ...live, updatedAt: 900 }, { pin: true, list: false }],
    ["a renumbered row with a newer pin", { ...live, updatedAt: 900, pinUpdatedAt: 460, listUpdatedAt: 50 }, { pin: false, list: false }],
  ] as const)("pin and list over %s", (_name, state, sent) => {
    expect(changesToSend(moved, state, planUpload(moved, state))).toEqual(sent);
  });
});

describe("isNetworkFailure", () => {
  it.each([
    [{ message: "TypeError: Load failed" }, true],
    [{ message: "TypeError: Failed to fetch" }, true],
    [{ name: "OfflineError", message: "App is in offline mode. Please go online to sync." }, true],
    [{ message: "", status: 0 }, true],
    [new TypeError("x"), true],
    [{ message: "permission denied", code: "42501" }, false],
  ])("%j → %s", (error, expected) => expect(isNetworkFailure(error, true)).toBe(expected));
});

function engineFixture(options: { code?: string | null; online?: boolean } = {}) {
  const f = syncFixture(options);
  const online = new OnlineMode(f.storage, true, silent);
  const state = new SyncState();
  const engine = new TaskSyncEngine({ env: f.env, online, state });
  f.db.rpcs.set("log_sync_ip_address", () => ({ data: null, error: null }));
  return { ...f, online, state, engine };
}

describe("syncTasks", () => {
  it("uploads dirty tasks in batches, encrypted, and brings other devices' rows in", async () => {
    const e = engineFixture();
    const tasks = Array.from({ length: 450 }, (_, i) => makeTask({ id: `t${i}`, text: `text ${i}`, sort_order: i, isDirty: true }));
    e.store.setTasks(tasks);
    e.db.table("Q7_tasks").push({ client_id: "other", text: "[ENCRYPTED]", text_encrypted: await encryptText("from B", CODE), sync_code: CODE, sort_order: 999, created_at: at(1), updated_at: at(1) });
    await e.engine.syncTasks(true);
    expect(e.state.syncStatus).toBe("idle");
    const upserts = e.db.of("Q7_tasks", "upsert");
    expect(upserts.map((r) => r.rows!.length)).toEqual([200, 200, 50]);
    const stored = e.db.table("Q7_tasks").find((r) => r.client_id === "t7")!;
    expect(stored.text).toBe("[ENCRYPTED]");
    expect(await decryptText(stored.text_encrypted as string, CODE)).toBe("text 7");
    expect(e.store.tasks).toHaveLength(451);
    expect(e.store.tasks.every((task) => !task.isDirty)).toBe(true);
    expect(e.store.tasks.find((task) => task.id === "other")?.text).toBe("from B");
    expect(e.state.get().lastSyncTime).not.toBeNull();
    expect(e.log.lines.join("\n")).not.toContain(CODE);
  });

  it.each([
    { name: "a row without an id", bad: {}, id: null, line: "[SYNC] Skipped 1 task row(s) without a usable id", text: null },
    {
      name: "wrong-typed columns",
      bad: { client_id: "w", text: 42, sort_order: "high", is_pinned: "yes", list_id: 7, deleted: "no" },
      id: "w",
      line: "[SYNC] Read 1 task row(s) with unreadable columns (deleted, is_pinned, list_id, sort_order, text) as if those were empty",
      text: "",
    },
    {
      name: "an updated_at that does not parse",
      bad: { client_id: "u", text: "when?", updated_at: "yesterday-ish" },
      id: "u",
      line: "[SYNC] Read 1 task row(s) with unreadable columns (updated_at) as if those were empty",
      text: "when?",
    },
    {
      name: "a text_encrypted not in the encrypted form",
      bad: { client_id: "n", text: "plain words", text_encrypted: "not:cipher:text" },
      id: "n",
      line: "[SYNC] Read 1 task row(s) with unreadable columns (text_encrypted) as if those were empty",
      text: "plain words",
    },
  ])("a sync over $name logs it, keeps every task and ends idle", async ({ bad, id, line, text }) => {
    const e = engineFixture();
    e.store.setTasks([makeTask({ id: "mine", text: "unsent", isDirty: true })]);
    e.db.table("Q7_tasks").push({ sync_code: CODE, created_at: at(100), ...bad });
    await e.engine.syncTasks(true);
    expect(e.state.syncStatus).toBe("idle");
    expect(e.log.lines).toContain(line);
    expect(e.store.tasks.find((task) => task.id === "mine")).toMatchObject({ text: "unsent", isDirty: false });
    if (id) expect(e.store.tasks.find((task) => task.id === id)?.text).toBe(text);
    expect(e.store.tasks).toHaveLength(id ? 2 : 1);
  });

  it("a row encrypted under another code's key shows its ciphertext, logs the failure and is not lost", async () => {
    const e = engineFixture();
    const foreign = (await encryptText("someone else's", "ZZZZ-ZZZZ"))!;
    e.db.table("Q7_tasks").push({ client_id: "k", text: "[ENCRYPTED]", text_encrypted: foreign, sync_code: CODE, created_at: at(100) });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await e.engine.syncTasks(false);
    expect(error.mock.calls.map((call) => String(call[0]))).toContain("Decryption with key failed:");
    expect(e.store.tasks.map((task) => [task.id, task.text])).toEqual([["k", foreign]]);
    expect(e.state.syncStatus).toBe("idle");
  });

  it("retries a failed batch one task at a time, so only the bad task stays dirty", async () => {
    const e = engineFixture();
    e.store.setTasks([makeTask({ id: "a", isDirty: true, sort_order: 0 }), makeTask({ id: "bad", isDirty: true, sort_order: 1 }), makeTask({ id: "c", isDirty: true, sort_order: 2 })]);
    e.db.failures.push({ table: "Q7_tasks", kind: "upsert", when: (rows) => rows!.some((r) => r.client_id === "bad"), reply: { message: "violates row-level security", code: "42501" } });
    await e.engine.syncTasks(false);
    expect(e.store.tasks.map((task) => [task.id, task.isDirty])).toEqual([["a", false], ["bad", true], ["c", false]]);
  });

  it("a batch that got no answer at all is not sent again row by row: the upload ends, every task stays dirty", async () => {
    const e = engineFixture();
    e.store.setTasks(Array.from({ length: 450 }, (_, i) => makeTask({ id: `t${i}`, sort_order: i, isDirty: true })));
    e.db.failures.push({ table: "Q7_tasks", kind: "upsert", reply: { message: "RequestStalled: No answer from the sync service for 60 s", code: "" } });
    await e.engine.syncTasks(false);
    expect(e.db.of("Q7_tasks", "upsert").length).toBeLessThanOrEqual(3);
    expect(e.store.tasks.every((task) => task.isDirty)).toBe(true);
  });

  it("keeps a few batches in flight at once, and a slow address look-up holds up neither the second fetch nor the others", async () => {
    const e = engineFixture();
    e.store.setTasks(Array.from({ length: 1000 }, (_, i) => makeTask({ id: `t${i}`, sort_order: i, isDirty: true })));
    let inFlight = 0;
    let most = 0;
    e.db.beforeReply = async (_table, kind) => {
      if (kind !== "upsert") return;
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight -= 1;
    };
    let answerIp = () => {};
    e.env.fetchPublicIp = () => new Promise((resolve) => (answerIp = () => resolve("203.0.113.7")));
    const running = e.engine.syncTasks(false);
    const lastUpsert = () => e.db.requests.map((r) => r.kind).lastIndexOf("upsert");
    await vi.waitFor(() => {
      expect(e.db.of("Q7_tasks", "upsert")).toHaveLength(5);
      expect(e.db.requests.slice(lastUpsert() + 1).some((r) => r.kind === "select")).toBe(true);
    }, { timeout: 15_000 });
    answerIp();
    await running;
    expect(most).toBe(UPLOAD_LANES);
    expect(e.db.of("Q7_tasks", "upsert")).toHaveLength(5);
    expect(e.store.tasks.filter((task) => task.isDirty)).toEqual([]);
    expect(e.db.of("log_sync_ip_address", "rpc")).toHaveLength(1);
    expect(e.state.syncStatus).toBe("idle");
  });

  it("never brings a task deleted elsewhere back, nor overwrites a newer text there", async () => {
    const e = engineFixture();
    e.db.table("Q7_tasks").push(
      { client_id: "gone", text: "x", sync_code: CODE, deleted: true, updated_at: at(50) },
      { client_id: "edited", text: "[ENCRYPTED]", text_encrypted: await encryptText("their edit", CODE), sync_code: CODE, sort_order: 2, updated_at: at(800), text_updated_at: at(800), created_at: at(1) },
    );
    // An add elsewhere on this device marked both dirty with stale copies.
    e.store.setTasks([
      makeTask({ id: "gone", text: "x", isDirty: true, updatedAt: 10 }),
      makeTask({ id: "edited", text: "stale", isDirty: true, sort_order: 3, updatedAt: 100, textUpdatedAt: 100, createdAt: 1 }),
    ]);
    await e.engine.syncTasks(false);
    const edited = e.db.table("Q7_tasks").find((r) => r.client_id === "edited")!;
    expect(await decryptText(edited.text_encrypted as string, CODE)).toBe("their edit");
    expect(edited.sort_order).toBe(3);
    expect(e.db.table("Q7_tasks").find((r) => r.client_id === "gone")!.deleted).toBe(true);
    expect(e.store.tasks.map((task) => [task.id, task.text, task.isDirty])).toEqual([["edited", "their edit", false]]);
  });

  it("never brings back a task completed elsewhere after the first fetch, row seen or not", async () => {
    const e = engineFixture();
    e.db.table("Q7_tasks").push({ client_id: "seen", text: "x", sync_code: CODE, sort_order: 1, created_at: at(1), updated_at: at(100) });
    e.store.setTasks([
      makeTask({ id: "seen", text: "x", sort_order: 1, isDirty: true, createdAt: 1, updatedAt: 200 }),
      makeTask({ id: "unseen", text: "y", sort_order: 2, isDirty: true, createdAt: 1, updatedAt: 200 }),
      makeTask({ id: "fresh", text: "z", sort_order: 3, isDirty: true, createdAt: 1, updatedAt: 200 }),
    ]);
    // Between the first fetch and the upload the other device completes "seen",
    // and writes and completes "unseen", whose row the first fetch did not have.
    e.db.beforeReply = async (table, kind) => {
      if (table !== "Q7_tasks" || kind !== "upsert") return;
      const rows = e.db.table("Q7_tasks");
      if (rows.some((r) => r.client_id === "unseen")) return;
      Object.assign(rows.find((r) => r.client_id === "seen")!, { deleted: true, deleted_at: at(300), updated_at: at(300) });
      rows.push({ client_id: "unseen", text: "y", sync_code: CODE, sort_order: 2, created_at: at(1), updated_at: at(300), deleted: true, deleted_at: at(300) });
    };
    await e.engine.syncTasks(false);
    const stored = (id: string) => e.db.table("Q7_tasks").find((r) => r.client_id === id)!;
    expect([stored("seen").deleted, stored("unseen").deleted, stored("fresh").deleted === true]).toEqual([true, true, false]);
    expect(stored("unseen").deleted_at).toBe(at(300));
    expect(e.store.tasks.map((task) => task.id)).toEqual(["fresh"]);
  });

  it("a pin and a list move made offline survive a row renumbered elsewhere meanwhile", async () => {
    const e = engineFixture();
    e.db.table("Q7_tasks").push(
      { client_id: "a", text: "a", sync_code: CODE, sort_order: 9, list_id: "L1", is_pinned: false, created_at: at(1), updated_at: at(900) },
      { client_id: "b", text: "b", sync_code: CODE, sort_order: 8, list_id: "L1", is_pinned: false, created_at: at(1), updated_at: at(900) },
    );
    e.store.setTasks([
      makeTask({ id: "a", text: "a", sort_order: 1, list_id: "L1", isPinned: true, pinOrder: 1, pinUpdatedAt: 500, isDirty: true, createdAt: 1, updatedAt: 500, textUpdatedAt: 1, lastSyncedAt: 10 }),
      makeTask({ id: "b", text: "b", sort_order: 2, list_id: "L2", listUpdatedAt: 500, isDirty: true, createdAt: 1, updatedAt: 500, textUpdatedAt: 1, lastSyncedAt: 10 }),
    ]);
    await e.engine.syncTasks(false);
    const stored = (id: string) => e.db.table("Q7_tasks").find((r) => r.client_id === id)!;
    expect([stored("a").is_pinned, stored("a").pin_updated_at, stored("b").list_id, stored("b").list_updated_at]).toEqual([true, at(500), "L2", at(500)]);
    expect(e.store.tasks.map((task) => [task.id, task.isPinned, task.list_id, task.isDirty])).toEqual([
      ["a", true, "L1", false],
      ["b", false, "L2", false],
    ]);
  });

  it("a stale copy's full upload keeps a pin and a list move made later elsewhere", async () => {
    const e = engineFixture();
    e.db.table("Q7_tasks").push({
      client_id: "a", text: "a", sync_code: CODE, sort_order: 1, created_at: at(1), updated_at: at(400), text_updated_at: at(1),
      is_pinned: true, pin_order: 3, pin_updated_at: at(400), list_id: "L3", list_updated_at: at(400),
    });
    // An add here marked the stale copy dirty, and stamped it later than the row.
    e.store.setTasks([makeTask({ id: "a", text: "a", sort_order: 1, list_id: "L1", isPinned: false, isDirty: true, createdAt: 1, updatedAt: 600, textUpdatedAt: 1, lastSyncedAt: 10 })]);
    await e.engine.syncTasks(false);
    expect(e.db.table("Q7_tasks")[0]).toMatchObject({ is_pinned: true, pin_order: 3, list_id: "L3" });
    expect(e.store.tasks[0]).toMatchObject({ isPinned: true, pinOrder: 3, pinUpdatedAt: 400, list_id: "L3", listUpdatedAt: 400, isDirty: false });
  });

  it("an unsent edit survives a reorder written to its row afterwards", async () => {
    const e = engineFixture();
    // The edit's own write failed; then a reorder renumbered the row (and stamped it newer).
    e.db.table("Q7_tasks").push({ client_id: "a", text: "[ENCRYPTED]", text_encrypted: await encryptText("before", CODE), sync_code: CODE, sort_order: 4, created_at: at(1), updated_at: at(900), text_updated_at: at(100) });
    e.store.setTasks([makeTask({ id: "a", text: "after", sort_order: 4, isDirty: true, createdAt: 1, updatedAt: 500, textUpdatedAt: 500, lastSyncedAt: 100 })]);
    await e.engine.syncTasks(false);
    const stored = e.db.table("Q7_tasks")[0];
    expect(await decryptText(stored.text_encrypted as string, CODE)).toBe("after");
    expect(e.store.tasks.map((task) => [task.text, task.isDirty])).toEqual([["after", false]]);
  });

  it("keeps an edit made while its upload ran dirty", async () => {
    const e = engineFixture();
    e.store.setTasks([makeTask({ id: "a", text: "first", isDirty: true })]);
    let release = () => {};
    e.db.beforeReply = (table, kind) => (kind === "upsert" && table === "Q7_tasks" ? new Promise((r) => (release = r)) : Promise.resolve());
    const running = e.engine.syncTasks(false);
    await vi.waitFor(() => expect(e.db.of("Q7_tasks", "upsert")).toHaveLength(1));
    e.store.setTasks([{ ...e.store.tasks[0], text: "second", updatedAt: e.store.tasks[0].updatedAt + 1, textUpdatedAt: e.store.tasks[0].textUpdatedAt + 1 }]);
    release();
    await running;
    expect(e.store.tasks[0]).toMatchObject({ text: "second", isDirty: true });
    // Its row exists now: completing it must delete the row, not only the local copy.
    expect(e.store.tasks[0].lastSyncedAt).toBe(e.clock.now);
  });

  it("a failed fetch fails the sync; a network failure goes offline, another returns a manual sync to idle after 3 s", async () => {
    vi.useFakeTimers();
    const e = engineFixture();
    e.db.failures.push({ table: "Q7_tasks", kind: "select", reply: { message: "TypeError: Load failed" } });
    await e.engine.syncTasks(true);
    expect([e.state.syncStatus, e.online.isOnline]).toEqual(["error", false]);
    expect(e.log.lines).toContain("🔌 Network error detected - marking as offline");

    const m = engineFixture();
    m.db.failures.push({ table: "Q7_tasks", kind: "select", reply: { message: "permission denied", code: "42501" } });
    await m.engine.syncTasks(true);
    expect(m.state.syncStatus).toBe("error");
    await vi.advanceTimersByTimeAsync(3000);
    expect([m.state.syncStatus, m.online.isOnline]).toEqual(["idle", true]);

    // Offline with no network: blocked before any request; a success brings the mode back.
    const o = engineFixture({ online: false });
    o.online.setOnline(false);
    await o.engine.syncTasks(false);
    expect(o.db.requests).toHaveLength(0);
    expect(o.state.syncStatus).toBe("error");
    const back = engineFixture();
    back.online.setOnline(false);
    await back.engine.syncTasks(false);
    expect(back.online.isOnline).toBe(true);
  });

  it.each([
    { manual: true, statusAtWatchdog: "syncing" },
    { manual: false, statusAtWatchdog: "error" },
  ])("a slow sync (manual: $manual) is reported at the watchdog, not cut: it goes on to its merge", async ({ manual, statusAtWatchdog }) => {
    vi.useFakeTimers();
    const e = engineFixture();
    e.store.setTasks([makeTask({ id: "slow", text: "slow link", sort_order: 1, isDirty: true })]);
    // Every read takes 20 s: the sync needs well over the watchdog's 30 s.
    e.db.beforeReply = (table, kind) =>
      table === "Q7_tasks" && kind === "select" ? new Promise((resolve) => setTimeout(resolve, 20_000)) : Promise.resolve();
    let done = false;
    const running = e.engine.syncTasks(manual).finally(() => (done = true));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(e.log.lines).toContain("⏱️ Sync timeout after 30 seconds");
    expect(e.state.syncStatus).toBe(statusAtWatchdog);
    // The crypto between the reads runs on real time: step on until the sync is through.
    while (!done) await vi.advanceTimersByTimeAsync(1000);
    await running;
    expect(e.db.lastSignal?.aborted).toBe(false);
    expect(e.db.table("Q7_tasks").map((r) => r.client_id)).toEqual(["slow"]);
    expect(e.store.tasks[0]).toMatchObject({ id: "slow", isDirty: false });
    expect(e.state.syncStatus).toBe("idle");
    expect(e.state.get().lastSyncTime).not.toBeNull();
  });
});

describe("a device whose clock runs ahead", () => {
  it("takes the times its rows were stored with, so a later edit elsewhere survives its next upload", async () => {
    const e = engineFixture();
    const now = e.clock.now;
    const ahead = now + 3600_000;
    // The database bounds change times by its own clock, as its trigger does.
    e.db.afterWrite = (table, row) => {
      if (table !== "Q7_tasks") return;
      for (const column of ["updated_at", "text_updated_at"]) {
        if (Date.parse(row[column] as string) > now + 5000) row[column] = at(now);
      }
    };
    e.store.setTasks([makeTask({ id: "a", text: "fast", sort_order: 1, createdAt: ahead, updatedAt: ahead, textUpdatedAt: ahead, isDirty: true })]);
    await e.engine.syncTasks(false);
    expect(e.store.tasks[0]).toMatchObject({ text: "fast", isDirty: false, updatedAt: now, textUpdatedAt: now });

    // Another device edits it a minute later; this one renumbers it (an add) before it has seen the edit.
    const stored = e.db.table("Q7_tasks").find((r) => r.client_id === "a")!;
    Object.assign(stored, { text: "[ENCRYPTED]", text_encrypted: await encryptText("later edit", CODE), updated_at: at(now + 60_000), text_updated_at: at(now + 60_000) });
    e.clock.now = now + 61_000;
    e.store.setTasks(e.store.tasks.map((t) => ({ ...t, sort_order: 2, isDirty: true })));
    await e.engine.syncTasks(false);
    expect(await decryptText(stored.text_encrypted as string, CODE)).toBe("later edit");
    expect(e.store.tasks[0].text).toBe("later edit");
  });
});

describe("a code change during a sync", () => {
  it.each([
    { name: "a request hanging when the code changes is ended by the code change", hang: true },
    { name: "a code changed while a fetch ran ends the sync at its next step", hang: false },
  ])("$name: status back to idle, no watchdog, the next sync runs", async ({ hang }) => {
    vi.useFakeTimers();
    const e = engineFixture();
    let onCode: () => void = () => {};
    const stop = e.engine.follow((listener) => {
      onCode = listener;
      return () => {};
    });
    let first = true;
    e.db.beforeReply = (table, kind) => {
      if (table !== "Q7_tasks" || kind !== "select" || !first) return Promise.resolve();
      first = false;
      if (!hang) {
        e.storage.setItem("syncCode", "NEW0-CODE");
        return Promise.resolve();
      }
      return new Promise((_, reject) => e.db.lastSignal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    };
    const running = e.engine.syncTasks(true);
    expect(e.state.syncStatus).toBe("syncing");
    await vi.advanceTimersByTimeAsync(10);
    if (hang) {
      e.storage.setItem("syncCode", "NEW0-CODE");
      onCode();
    }
    await running;
    expect(e.state.syncStatus).toBe("idle");
    await vi.advanceTimersByTimeAsync(31_000);
    expect(e.log.lines).not.toContain("⏱️ Sync timeout after 30 seconds");
    expect(e.state.syncStatus).not.toBe("error");
    const before = e.db.of("Q7_tasks", "select").length;
    await e.engine.syncTasks(true);
    expect(e.db.of("Q7_tasks", "select").length).toBeGreaterThan(before);
    expect(e.state.syncStatus).toBe("idle");
    stop();
  });
});

describe("background schedule", () => {
  it("syncs 5 s after start, then every 30 s, skipping a run within 10 s of a user action", async () => {
    vi.useFakeTimers();
    const e = engineFixture();
    const sync = vi.spyOn(e.engine, "syncTasks").mockResolvedValue();
    const stop = e.engine.startSchedule();
    await vi.advanceTimersByTimeAsync(5000);
    expect(sync).toHaveBeenCalledTimes(1);
    e.store.lastUserActionAt = e.clock.now - 2500;
    await vi.advanceTimersByTimeAsync(25_000);
    expect(sync).toHaveBeenCalledTimes(1);
    expect(e.log.lines).toContain("[Background Sync] Skipping periodic sync - recent user action (2500ms ago)");
    e.clock.now += 60_000;
    e.state.setSyncStatus("syncing");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(e.log.lines).toContain("[Background Sync] Skipping periodic sync - already syncing");
    e.state.setSyncStatus("idle");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(sync).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sync).toHaveBeenCalledTimes(2);

    const none = engineFixture({ code: null });
    none.engine.startSchedule();
    expect(none.log.lines).toContain("[Background Sync] No sync code, skipping periodic sync");
  });
});

describe("realtime", () => {
  async function realtimeFixture() {
    vi.useFakeTimers();
    const e = engineFixture();
    e.engine.startRealtime();
    await vi.advanceTimersByTimeAsync(0);
    const channel = e.db.channels[0];
    expect(channel.subscribed).toBe(true);
    const send = (eventType: "INSERT" | "UPDATE" | "DELETE", fields: Partial<TaskRow> & { client_id: string }, old: Record<string, unknown> = {}) =>
      channel.emit({ eventType, new: eventType === "DELETE" ? {} : { sync_code: CODE, text: "t", created_at: at(1), updated_at: at(1000), ...fields }, old });
    return { ...e, channel, send };
  }

  it("subscribes with the code's filter and applies every row of a burst after 300 ms", async () => {
    const r = await realtimeFixture();
    expect(r.channel.handlers[0].filter).toMatchObject({ table: "Q7_tasks", filter: `sync_code=eq.${CODE}` });
    r.store.setTasks([makeTask({ id: "u", text: "before", updatedAt: 10 }), makeTask({ id: "d" })]);
    r.store.recentlyDeletedIds.add("zombie");
    r.send("INSERT", { client_id: "n1", text: "[ENCRYPTED]", text_encrypted: (await encryptText("new one", CODE))! });
    r.send("UPDATE", { client_id: "u", text: "first" });
    r.send("UPDATE", { client_id: "u", text: "second" });
    r.send("UPDATE", { client_id: "zombie", text: "z" });
    r.send("DELETE", { client_id: "d" }, { client_id: "d" });
    r.send("INSERT", { client_id: "foreign", sync_code: "ZZZZ-ZZZZ" });
    await vi.advanceTimersByTimeAsync(299);
    expect(r.store.tasks.map((task) => task.id)).toEqual(["u", "d"]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(r.store.tasks.map((task) => task.id)).toEqual(["u", "n1"]));
    expect(r.store.tasks.map((task) => task.text)).toEqual(["second", "new one"]);
    expect(r.store.tasks[1].lastSyncedAt).toBe(r.clock.now);
    expect(r.log.lines).toContain("[Realtime] Skipping an event for another sync code");
  });

  it("joins only once the code's token is on the realtime client; a stop before then joins nothing", async () => {
    vi.useFakeTimers();
    const e = engineFixture();
    let hand: (token: string) => void = () => {};
    e.db.realtimeToken = () => new Promise((resolve) => (hand = resolve));
    e.engine.startRealtime();
    await vi.advanceTimersByTimeAsync(1000);
    const channel = e.db.channels[0];
    expect(channel.subscribed).toBe(false);
    hand("eyJhbGciOiJIUzI1NiJ9.eyJzeW5jX2NvZGUiOiJBQkNELUVGR0gifQ.c2lnbmF0dXJl");
    await vi.advanceTimersByTimeAsync(0);
    expect(channel.subscribed).toBe(true);
    expect(channel.joinedWith).toBe("eyJhbGciOiJIUzI1NiJ9.eyJzeW5jX2NvZGUiOiJBQkNELUVGR0gifQ.c2lnbmF0dXJl");

    // Refused (the token ran out while the device slept): the token is asked for again.
    channel.statusCallback?.("CHANNEL_ERROR", new Error("The access token has expired; fetch a new one"));
    await vi.advanceTimersByTimeAsync(0);
    expect(e.db.realtimeAuthCalls).toBe(2);
    expect(e.log.lines.join("\n")).not.toContain("eyJ");

    const late = engineFixture();
    let lateHand: (token: string) => void = () => {};
    late.db.realtimeToken = () => new Promise((resolve) => (lateHand = resolve));
    const stop = late.engine.startRealtime();
    stop();
    lateHand("a.b.c");
    await vi.advanceTimersByTimeAsync(0);
    expect(late.db.channels[0].subscribed).toBe(false);
  });

  it("follows a code change with the new code's client, token and filter", async () => {
    vi.useFakeTimers();
    const e = engineFixture();
    const asked: (string | null)[] = [];
    e.env.dbFor = (code) => {
      asked.push(code);
      return e.db;
    };
    const listeners: (() => void)[] = [];
    const unfollow = e.engine.follow((listener) => {
      listeners.push(listener);
      return () => {};
    });
    await vi.advanceTimersByTimeAsync(0);
    e.storage.setItem("syncCode", "WXYZ-2345");
    listeners.forEach((l) => l());
    await vi.advanceTimersByTimeAsync(0);
    expect(asked).toEqual([CODE, "WXYZ-2345"]);
    expect(e.db.channels.map((c) => [c.removed, c.subscribed, c.handlers[0].filter.filter])).toEqual([
      [true, true, `sync_code=eq.${CODE}`],
      [false, true, "sync_code=eq.WXYZ-2345"],
    ]);
    expect(e.db.realtimeAuthCalls).toBe(2);
    unfollow();
  });

  it("an offline page opens its channel only once the mode turns online", async () => {
    vi.useFakeTimers();
    const e = engineFixture();
    e.online.setOnline(false);
    const unfollow = e.engine.follow(() => () => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(e.db.channels).toHaveLength(0);
    expect(e.db.realtimeAuthCalls).toBe(0);
    e.online.setOnline(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(e.db.channels.map((c) => c.subscribed)).toEqual([true]);
    // Going offline later leaves the open channel alone; online again opens no second one.
    e.online.setOnline(false);
    e.online.setOnline(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(e.db.channels).toHaveLength(1);
    unfollow();
  });

  it("takes a remote order even from a dirty task but keeps its unsent text dirty; skips stale updates", async () => {
    const r = await realtimeFixture();
    r.store.setTasks([makeTask({ id: "a", text: "unsent", sort_order: 1, isDirty: true }), makeTask({ id: "s", sort_order: 0, updatedAt: 5000 })]);
    r.send("UPDATE", { client_id: "a", text: "old", sort_order: 4 });
    r.send("UPDATE", { client_id: "s", text: "stale", sort_order: 0 });
    await vi.advanceTimersByTimeAsync(300);
    await vi.waitFor(() => expect(r.store.tasks[0].sort_order).toBe(4));
    expect(r.store.tasks[0]).toMatchObject({ text: "unsent", isDirty: true });
    expect(r.store.tasks[1].text).not.toBe("stale");
  });
});

describe("a task added here", () => {
  function addFixture(options: { rows?: boolean } = {}) {
    vi.useFakeTimers();
    const f = syncFixture({ rows: options.rows });
    const online = new OnlineMode(f.storage, true, silent);
    const engine = new TaskSyncEngine({ env: f.env, online, state: new SyncState() });
    f.db.rpcs.set("log_sync_ip_address", () => ({ data: null, error: null }));
    const unfollow = engine.follow(() => () => {});
    return { ...f, online, engine, unfollow };
  }
  const upserts = (f: ReturnType<typeof addFixture>) => f.db.of("Q7_tasks", "upsert").map((r) => r.rows!.map((row) => row.client_id));

  it("goes up at once, with the adds of the same moment in one write, while an edit waits for the sync", async () => {
    const f = addFixture();
    f.store.setTasks([makeTask({ id: "old", sort_order: 0, lastSyncedAt: 1 })]);
    await f.store.addTask("first", false);
    await f.store.addTask("second", false);
    f.store.setTasks(f.store.tasks.map((t) => (t.id === "old" ? { ...t, text: "edited", isDirty: true } : t)));
    await vi.advanceTimersByTimeAsync(NEW_TASK_BATCH_MS);
    await vi.waitFor(() => expect(upserts(f)).toHaveLength(1));
    const added = f.store.tasks.filter((t) => t.id !== "old");
    expect(upserts(f)[0].sort()).toEqual(added.map((t) => t.id).sort());
    expect(added.map((t) => [t.text, t.isDirty, typeof t.lastSyncedAt])).toEqual([["second", false, "number"], ["first", false, "number"]]);
    expect(f.store.tasks.find((t) => t.id === "old")?.isDirty).toBe(true);
    f.unfollow();
  });

  it("waits for the sync while offline", async () => {
    const f = addFixture();
    f.online.setOnline(false);
    await f.store.addTask("offline add", false);
    await vi.advanceTimersByTimeAsync(NEW_TASK_BATCH_MS * 2);
    expect(upserts(f)).toEqual([]);
    expect(f.store.tasks[0].isDirty).toBe(true);
    f.unfollow();
  });

  it("completed while its first upload runs is still deleted on its row, so no sync brings it back", async () => {
    const f = addFixture({ rows: true });
    f.storage.setItem("yoloMode", "true");
    let release: () => void = () => {};
    f.db.beforeReply = (table, kind) => (table === "Q7_tasks" && kind === "upsert" ? new Promise((done) => (release = done)) : Promise.resolve());
    await f.store.addTask("gone at once", false);
    const id = f.store.tasks[0].id;
    await vi.advanceTimersByTimeAsync(NEW_TASK_BATCH_MS);
    await vi.waitFor(() => expect(upserts(f)).toHaveLength(1));
    f.store.completeTask(id);
    release();
    await vi.waitFor(() => expect(f.db.table("Q7_tasks").find((r) => r.client_id === id)?.deleted).toBe(true));
    await vi.advanceTimersByTimeAsync(20_000);
    await f.engine.syncTasks(false);
    expect(f.store.tasks.map((t) => t.id)).not.toContain(id);
    f.unfollow();
  });
});

describe("a task added on another device", () => {
  it("arrives on top by its order, and an add here goes above it, renumbering nothing", async () => {
    vi.useFakeTimers();
    const f = syncFixture();
    const engine = new TaskSyncEngine({ env: f.env, online: new OnlineMode(f.storage, true, silent), state: new SyncState() });
    engine.startRealtime();
    await vi.advanceTimersByTimeAsync(0);
    f.store.setTaskLists([makeList({ id: "L1", position: 0 })]);
    f.store.setTasks([makeTask({ id: "a", sort_order: 0, lastSyncedAt: 1 }), makeTask({ id: "b", sort_order: 1, lastSyncedAt: 1 })]);
    f.db.channels[0].emit({ eventType: "INSERT", new: { client_id: "theirs", sync_code: CODE, text: "from B", list_id: "L1", sort_order: -1, created_at: at(2), updated_at: at(2) }, old: {} });
    await vi.advanceTimersByTimeAsync(300);
    await vi.waitFor(() => expect(f.store.tasks.map((t) => t.id)).toEqual(["theirs", "a", "b"]));
    await f.store.addTask("mine", false);
    expect(f.store.tasks.map((t) => [t.text, t.sort_order, t.isDirty])).toEqual([
      ["mine", -2, true],
      ["from B", -1, false],
      [expect.any(String), 0, false],
      [expect.any(String), 1, false],
    ]);
  });
});

describe("the window shown again by the shell", () => {
  // The input's text is selected so that a new task replaces it, unless the user
  // has typed since the show: a fast typist's first letter was selected and then
  // typed over.
  it.each([
    { typed: "", select: true },
    { typed: "F", select: false },
  ])("typed $typed before the focus: select $select", async ({ typed, select }) => {
    vi.useFakeTimers();
    const f = syncFixture();
    let text = "old";
    const focusInput = vi.fn();
    const engine = new TaskSyncEngine({
      env: f.env,
      online: new OnlineMode(f.storage, true, silent),
      state: new SyncState(),
      focusInput,
      inputText: () => text,
    });
    engine.onWindowRestored();
    text += typed;
    await vi.advanceTimersByTimeAsync(50);
    expect(focusInput).toHaveBeenCalledWith(select);
  });
});
