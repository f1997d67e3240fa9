import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TaskStore, type TaskStoreDeps } from "./taskStore";
import { moveList } from "./listEdits";
import { FakeRows, MemoryStorage, makeList, makeTask, quietLog } from "./testing";
import type { Task, TaskList } from "./types";

const CODE = "ABCD1234";

interface Fixture {
  store: TaskStore;
  rows: FakeRows;
  storage: MemoryStorage;
  events: [string, Record<string, unknown> | undefined][];
  log: ReturnType<typeof quietLog>;
}

function setup(options: { tasks?: Task[]; lists?: TaskList[]; code?: string | null; deps?: Partial<TaskStoreDeps> } = {}): Fixture {
  const storage = new MemoryStorage();
  const code = options.code === undefined ? CODE : options.code;
  if (code) storage.setItem("syncCode", code);
  const key = code ? `tasks_${code}` : "tasks";
  if (options.tasks) {
    storage.setItem(key, JSON.stringify(options.tasks));
    const meta: Record<string, unknown> = {};
    for (const task of options.tasks) {
      if (task.isDirty || task.lastSyncedAt !== undefined) meta[task.id] = { isDirty: task.isDirty, lastSyncedAt: task.lastSyncedAt };
    }
    storage.setItem("dirtyTasksMetadata", JSON.stringify(meta));
  }
  const lists = options.lists ?? [makeList({ id: "L1", position: 0, is_default: true }), makeList({ id: "L2", position: 1 })];
  storage.setItem(code ? `taskLists_${code}` : "taskLists", JSON.stringify(lists));
  const rows = new FakeRows();
  const events: Fixture["events"] = [];
  const log = quietLog();
  const store = new TaskStore({
    storage,
    rows,
    log,
    track: (event, properties) => void events.push([event, properties]),
    encryptText: async (text) => `enc(${text})`,
    ensureSyncContext: async () => ({ syncCode: code, listId: "L1" }),
    ...options.deps,
  });
  store.initialize();
  return { store, rows, storage, events, log };
}

const stored = (fixture: Fixture, code: string | null = CODE) =>
  (fixture.storage.json(code ? `tasks_${code}` : "tasks") as Task[]).map((task) => task.id);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe("addTask", () => {
  it.each([
    {
      name: "above the lowest order, other tasks untouched and clean",
      tasks: [makeTask({ id: "a", sort_order: 0 }), makeTask({ id: "b", sort_order: 1 }), makeTask({ id: "c", sort_order: 2 })],
      order: -1,
    },
    {
      // A task from another device appended at the end of the sequence, on top by its order: renumbering by
      // sequence would have sent it to the bottom everywhere.
      name: "above a task from elsewhere that sits at the end of the sequence",
      tasks: [makeTask({ id: "a", sort_order: 1 }), makeTask({ id: "b", sort_order: 2 }), makeTask({ id: "c", sort_order: 0 })],
      order: -1,
    },
    { name: "0 in an empty list", tasks: [], order: 0 },
  ])("puts the new task on top: $name", async ({ tasks: before, order }) => {
    const f = setup({ tasks: before });
    expect(await f.store.addTask("new", false)).toBe(true);
    const tasks = f.store.tasks;
    expect(tasks[0]).toMatchObject({ text: "new", list_id: "L1", pinOrder: 0, isPinned: false, sort_order: order, isDirty: true });
    expect(tasks[0].id).toMatch(/^task_1000000_[0-9a-z]{9}$/);
    expect(tasks.slice(1)).toEqual(f.store.tasks.slice(1));
    expect(tasks.slice(1).map((t) => [t.id, t.sort_order, t.isDirty])).toEqual(before.map((t) => [t.id, t.sort_order, false]));
    expect(stored(f)).toHaveLength(before.length + 1);
    expect(f.events).toContainEqual(["task_added", { source: "main_screen", has_pin: false }]);
  });

  it("uses the list selected when the add began, or the default once that list is gone", async () => {
    for (const [change, expected] of [
      [(store: TaskStore) => store.selectList("L1"), "L2"],
      [(store: TaskStore) => store.setTaskLists(store.taskLists.filter((l) => l.id !== "L2")), "L1"],
    ] as const) {
      let release: (value: { syncCode: string; listId: string }) => void = () => {};
      const slow = new Promise<{ syncCode: string; listId: string }>((resolve) => (release = resolve));
      const f = setup({ deps: { ensureSyncContext: () => slow } });
      f.store.selectList("L2");
      const adding = f.store.addTask("for L2", false);
      change(f.store);
      release({ syncCode: CODE, listId: "L1" });
      await adding;
      expect(f.store.tasks[0].list_id).toBe(expected);
    }
  });

  it("gives a pinned task its creation time as rank", async () => {
    const f = setup();
    await f.store.addTask("pinned", true);
    expect(f.store.tasks[0]).toMatchObject({ isPinned: true, pinOrder: 1_000_000 });
  });

  it("keeps a second add and an edit made while the first add waited", async () => {
    let release: (value: { syncCode: string; listId: string }) => void = () => {};
    const slow = new Promise<{ syncCode: string; listId: string }>((resolve) => (release = resolve));
    const f = setup({
      tasks: [makeTask({ id: "a", text: "old" })],
      deps: { ensureSyncContext: () => slow },
    });
    const first = f.store.addTask("one", false);
    const second = f.store.addTask("two", false);
    f.store.startEdit("a");
    f.store.changeEditText("edited");
    await f.store.saveTaskEdit("a");
    release({ syncCode: CODE, listId: "L1" });
    await Promise.all([first, second]);
    expect(f.store.tasks.map((t) => t.text).sort()).toEqual(["edited", "one", "two"]);
  });

  it("refuses without any list and adds nothing", async () => {
    const f = setup({ lists: [], deps: { ensureSyncContext: async () => ({ syncCode: null }) } });
    expect(await f.store.addTask("lost?", false)).toBe(false);
    expect(f.store.tasks).toEqual([]);
  });

  it("makes the default lists locally when no sync service is wired", async () => {
    const f = setup({ code: null, lists: [], deps: { ensureSyncContext: undefined, rows: null } });
    expect(f.store.taskLists.map((l) => [l.name, l.position, l.is_default])).toEqual([
      ["Personal", 0, true],
      ["Work", 1, false],
      ["Shopping", 2, false],
    ]);
    expect(await f.store.addTask("x", false)).toBe(true);
    expect(f.store.tasks[0].list_id).toBe(f.store.taskLists[0].id);
  });
});

describe("setTasks", () => {
  it("keeps unchanged records and changes nothing for a sequence equal to the current one", () => {
    const f = setup({ tasks: [makeTask({ id: "a", text: "one" }), makeTask({ id: "b", text: "two" })] });
    const before = f.store.tasks;
    const notified = vi.fn();
    f.store.subscribe(notified);
    f.store.setTasks(before.map((task) => ({ ...task })));
    expect(f.store.tasks).toBe(before);
    expect(notified).not.toHaveBeenCalled();

    f.store.setTasks([{ ...before[1], sort_order: 5 }, { ...before[0] }]);
    expect(notified).toHaveBeenCalledTimes(1);
    expect(f.store.tasks[1]).toBe(before[0]);
    expect(f.store.tasks[0]).not.toBe(before[1]);
    expect(f.store.tasks.map((task) => [task.id, task.sort_order])).toEqual([
      ["b", 5],
      ["a", 0],
    ]);
  });
});

describe("completion with undo", () => {
  const synced = () => makeTask({ id: "s", text: "synced", lastSyncedAt: 10 });

  it("undo at 4.8 s restores the task and writes nothing", () => {
    const f = setup({ tasks: [makeTask({ id: "a" }), synced()] });
    f.store.completeTask("s");
    expect(f.store.tasks.map((t) => t.id)).toEqual(["a"]);
    expect(stored(f)).toEqual(["a"]);
    expect(f.store.getState().pendingCompletion?.task.id).toBe("s");
    vi.advanceTimersByTime(4800);
    f.store.undoCompletion();
    vi.advanceTimersByTime(10_000);
    expect(f.store.tasks.map((t) => t.id).sort()).toEqual(["a", "s"]);
    expect(f.store.tasks.find((t) => t.id === "s")?.isDirty).toBe(true);
    expect(f.rows.calls).toEqual([]);
    expect(f.store.recentlyDeletedIds.has("s")).toBe(false);
    expect(f.events.map((e) => e[0])).toEqual(["task_deleted", "task_restored"]);
  });

  it("commits a synced task at 5 s and forgets it 10 s after the write", async () => {
    const f = setup({ tasks: [synced()] });
    f.store.completeTask("s");
    vi.advanceTimersByTime(4999);
    expect(f.rows.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.rows.of("updateTask")[0]).toMatchObject({ taskId: "s", fields: { deleted: true } });
    expect(f.store.getState().pendingCompletion).toBeNull();
    expect(f.store.recentlyDeletedIds.has("s")).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(f.store.recentlyDeletedIds.has("s")).toBe(false);
    f.store.undoCompletion();
    expect(f.store.tasks).toEqual([]);
  });

  it("never writes for a task that was never synced", async () => {
    const f = setup({ tasks: [makeTask({ id: "n" })] });
    f.store.completeTask("n");
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.rows.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.store.recentlyDeletedIds.has("n")).toBe(false);
  });

  it("a second completion commits the first at once and offers undo for the second", async () => {
    const f = setup({ tasks: [synced(), makeTask({ id: "b", lastSyncedAt: 1 })] });
    f.store.completeTask("s");
    await vi.advanceTimersByTimeAsync(3000);
    f.store.completeTask("b");
    await vi.advanceTimersByTimeAsync(0);
    expect(f.rows.of("updateTask").map((c) => c.taskId)).toEqual(["s"]);
    expect(f.store.getState().pendingCompletion?.task.id).toBe("b");
    f.store.undoCompletion();
    expect(f.store.tasks.map((t) => t.id)).toEqual(["b"]);
  });

  it("tells its listeners of a completion only once it is committed, never of an undone one, and a late listener of earlier ones", async () => {
    const f = setup({ tasks: [synced(), makeTask({ id: "b", lastSyncedAt: 1 }), makeTask({ id: "n" })] });
    f.store.completeTask("n");
    await vi.advanceTimersByTimeAsync(5000);
    const heard: string[] = [];
    const stop = f.store.onCompletionCommitted((id) => heard.push(id));
    expect(heard).toEqual(["n"]);
    f.store.completeTask("s");
    await vi.advanceTimersByTimeAsync(4800);
    expect(heard).toEqual(["n"]);
    f.store.undoCompletion();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(heard).toEqual(["n"]);
    f.store.completeTask("b");
    await vi.advanceTimersByTimeAsync(5000);
    expect(heard).toEqual(["n", "b"]);
    stop();
  });

  it("a late dismissal of one toast leaves the next completion's undo in place", () => {
    const f = setup({ tasks: [synced(), makeTask({ id: "b", lastSyncedAt: 1 })] });
    f.store.completeTask("s");
    f.store.completeTask("b");
    f.store.dismissCompletion("s");
    expect(f.store.getState().pendingCompletion?.task.id).toBe("b");
    f.store.dismissCompletion("b");
    expect(f.store.getState().pendingCompletion).toBeNull();
  });

  it("a completion whose toast was dismissed still commits when another follows", async () => {
    const f = setup({ tasks: [synced(), makeTask({ id: "b", lastSyncedAt: 1 })] });
    f.store.completeTask("s");
    f.store.dismissCompletion("s");
    await vi.advanceTimersByTimeAsync(2000);
    f.store.completeTask("b");
    await vi.advanceTimersByTimeAsync(0);
    expect(f.rows.of("updateTask").map((c) => c.taskId)).toEqual(["s"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.rows.of("updateTask").map((c) => c.taskId)).toEqual(["s", "b"]);
  });

  it("a waiting completion commits on its own time after yoloMode cleared the toast", async () => {
    const f = setup({ tasks: [synced(), makeTask({ id: "b", lastSyncedAt: 1 })] });
    f.store.completeTask("s");
    f.storage.setItem("yoloMode", "true");
    f.store.completeTask("b");
    expect(f.store.getState().pendingCompletion).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.rows.of("updateTask").map((c) => c.taskId)).toEqual(["b"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.rows.of("updateTask").map((c) => c.taskId)).toEqual(["b", "s"]);
  });

  it("completes at once without undo when yoloMode is on", async () => {
    const f = setup({ tasks: [synced()] });
    f.storage.setItem("yoloMode", "true");
    f.store.completeTask("s");
    expect(f.store.getState().pendingCompletion).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.rows.of("updateTask")).toHaveLength(1);
  });

  it("keeps a failed deletion recorded until a retry succeeds", async () => {
    const f = setup({ tasks: [synced()] });
    f.rows.updateReplies.push({ error: { message: "offline" } });
    f.storage.setItem("yoloMode", "true");
    f.store.completeTask("s");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(f.store.recentlyDeletedIds.has("s")).toBe(true);
    expect(f.storage.json("pendingTaskDeletions")).toHaveProperty("s");
    // A sync bringing the old row back cannot revive it.
    f.store.setTasks([synced()]);
    expect(f.store.tasks).toEqual([]);
    // A fresh page start still remembers it.
    const again = new TaskStore({ storage: f.storage, rows: f.rows, log: quietLog() });
    again.initialize();
    expect(again.recentlyDeletedIds.has("s")).toBe(true);
    await again.flushPendingWrites();
    expect(f.storage.getItem("pendingTaskDeletions")).toBeNull();
    expect(f.rows.of("updateTask")).toHaveLength(2);
  });
});

describe("a completion when the program ends within its undo time", () => {
  const synced = () => makeTask({ id: "s", text: "synced", lastSyncedAt: 10 });
  /** The next start of the page on the same storage, `later` ms after the completion. */
  const restart = (f: Fixture, later: number) => {
    // The old run is gone: none of its timers fire.
    vi.clearAllTimers();
    vi.setSystemTime(1_000_000 + later);
    const again = new TaskStore({ storage: f.storage, rows: f.rows, log: quietLog() });
    again.initialize();
    return again;
  };
  const writes = (f: Fixture) => f.rows.of("updateTask").filter((c) => c.fields.deleted === true).map((c) => c.taskId);

  it.each([
    { name: "ended (a kill) and started after the undo time: committed at start", later: 8000, atStart: ["s"], atEnd: ["s"] },
    { name: "started again within the undo time: kept out, committed when it runs out", later: 2000, atStart: [], atEnd: ["s"] },
  ])("$name", async ({ later, atStart, atEnd }) => {
    const f = setup({ tasks: [makeTask({ id: "a" }), synced()] });
    f.store.completeTask("s");
    const again = restart(f, later);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes(f)).toEqual(atStart);
    // The first merge after the start cannot bring it back: the rows still hold it live until the write lands.
    again.setTasks([makeTask({ id: "a" }), synced()]);
    expect(again.tasks.map((t) => t.id)).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(writes(f)).toEqual(atEnd);
    expect(f.storage.getItem("pendingCompletion")).toBeNull();
    expect(f.storage.getItem("pendingTaskDeletions")).toBeNull();
  });

  // Seen in use: a completion left over from a kill still waits out its time when
  // the restarted page completes another task and ends again.
  it.each([
    { name: "the page goes away", leave: true, atEnd: ["a"] },
    { name: "the program is killed again", leave: false, atEnd: [] },
  ])("a completion resumed at a start stays owed when another completion follows and $name", async ({ leave, atEnd }) => {
    const f = setup({ tasks: [makeTask({ id: "a", lastSyncedAt: 10 }), synced()] });
    f.store.completeTask("s");
    const again = restart(f, 1000);
    again.completeTask("a");
    if (leave) again.commitOnLeave();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes(f)).toEqual(atEnd);
    // Started again before the first one's time is up, then past both.
    const third = restart(f, 2000);
    expect(["s", "a"].map((id) => third.recentlyDeletedIds.has(id))).toEqual([true, true]);
    await vi.advanceTimersByTimeAsync(8000);
    expect(writes(f).sort()).toEqual(["a", "s"]);
    expect(f.storage.getItem("pendingCompletion")).toBeNull();
  });

  it("reads a completion kept in the earlier single-entry form", async () => {
    const f = setup({ tasks: [synced()] });
    f.storage.setItem("pendingCompletion", JSON.stringify({ task: synced(), until: 999_000, code: CODE }));
    restart(f, 0);
    await vi.advanceTimersByTimeAsync(0);
    expect(writes(f)).toEqual(["s"]);
    expect(f.storage.getItem("pendingCompletion")).toBeNull();
  });

  it("the page going away commits it at once; a write the end cut short is made at the next start", async () => {
    const f = setup({ tasks: [synced()] });
    f.store.completeTask("s");
    let release = () => {};
    f.rows.gate = new Promise((done) => (release = done));
    f.store.commitOnLeave();
    expect(f.store.getState().pendingCompletion).toBeNull();
    expect(writes(f)).toEqual(["s"]);
    expect(f.storage.json("pendingTaskDeletions")).toHaveProperty("s");
    f.rows.gate = null;
    const again = restart(f, 1000);
    expect(again.recentlyDeletedIds.has("s")).toBe(true);
    await again.flushPendingWrites();
    expect(writes(f)).toEqual(["s", "s"]);
    expect(f.storage.getItem("pendingTaskDeletions")).toBeNull();
    release();
  });

  it("an undone completion, or one of another code, is never written at the next start", async () => {
    const f = setup({ tasks: [synced()] });
    f.store.completeTask("s");
    f.store.undoCompletion();
    restart(f, 8000);
    await vi.advanceTimersByTimeAsync(6000);
    expect(writes(f)).toEqual([]);

    const g = setup({ tasks: [synced()] });
    g.store.completeTask("s");
    g.storage.setItem("syncCode", "OTHER123");
    restart(g, 8000);
    await vi.advanceTimersByTimeAsync(6000);
    expect(writes(g)).toEqual([]);
    expect(g.storage.getItem("pendingCompletion")).toBeNull();
  });
});

describe("owed row writes and the code they belong to", () => {
  it("entries of another code are never sent and go at the next write; untagged old entries count as the current code's", async () => {
    const f = setup({ tasks: [] });
    f.storage.setItem("pendingTaskDeletions", JSON.stringify({ old: 5, mine: { at: 6, code: CODE }, theirs: { at: 7, code: "ZZZZ9999" } }));
    f.storage.setItem("pendingListDeletions", JSON.stringify({ L9: { at: 7, code: "ZZZZ9999" }, L8: { at: 8, code: CODE } }));
    const again = new TaskStore({ storage: f.storage, rows: f.rows, log: quietLog() });
    again.initialize();
    expect(["old", "mine", "theirs"].map((id) => again.recentlyDeletedIds.has(id))).toEqual([true, true, false]);
    await again.flushPendingWrites();
    expect(f.rows.of("updateTask").map((c) => c.taskId).sort()).toEqual(["mine", "old"]);
    expect(f.rows.of("updateList").map((c) => c.listId)).toEqual(["L8"]);
    expect(f.storage.getItem("pendingTaskDeletions")).toBeNull();
    expect(f.storage.getItem("pendingListDeletions")).toBeNull();
    expect(again.hasPendingWrites()).toBe(false);
  });
});

describe("edit, pin and move", () => {
  it("ignores a blank edit and keeps the editor open", async () => {
    const f = setup({ tasks: [makeTask({ id: "a", text: "keep" })] });
    f.store.startEdit("a");
    f.store.changeEditText("   ");
    await f.store.saveTaskEdit("a");
    expect(f.store.getState().editingTask).toBe("a");
    expect(f.store.tasks[0].text).toBe("keep");
  });

  it("writes an encrypted text and closes the editor after the write", async () => {
    const f = setup({ tasks: [makeTask({ id: "a" })] });
    f.store.startEdit("a");
    f.store.changeEditText("  new text ");
    await f.store.saveTaskEdit("a");
    expect(f.store.tasks[0]).toMatchObject({ text: "new text", isDirty: true });
    expect(f.rows.of("updateTask")[0].fields).toMatchObject({ text: "[ENCRYPTED]", text_encrypted: "enc(new text)" });
    expect(f.store.getState().editingTask).toBeNull();
  });

  it.each([
    ["rejects", async () => Promise.reject(new Error("no key"))],
    ["gives null", async () => null],
  ])("never uploads a plain text or name when encryption %s", async (_label, encryptText) => {
    const lists = [makeList({ id: "L1", name: "Private", isDirty: true })];
    const f = setup({ tasks: [makeTask({ id: "a" })], lists, deps: { encryptText } });
    f.store.startEdit("a");
    f.store.changeEditText("secret");
    await f.store.saveTaskEdit("a");
    await f.store.saveTaskListChanges(lists);
    expect(f.rows.calls).toEqual([]);
    expect(f.store.tasks[0]).toMatchObject({ text: "secret", isDirty: true });
    expect(f.store.taskLists[0].isDirty).toBe(true);
  });

  describe("on a device whose clock runs ahead, each write keeps the time its row stored", () => {
    const ahead = Date.parse("2030-01-01T00:00:00.000Z");
    const serverNow = "2026-12-17T12:00:00.000Z";
    const storedRow = {
      data: [{ client_id: "a", updated_at: serverNow, text_updated_at: serverNow, pin_updated_at: serverNow, list_updated_at: serverNow }],
      error: null,
    };
    it.each([
      ["a pin", (f: Fixture) => f.store.togglePin("a"), "pinUpdatedAt"],
      ["an edit", async (f: Fixture) => {
        f.store.startEdit("a");
        f.store.changeEditText("edited ahead");
        await f.store.saveTaskEdit("a");
      }, "textUpdatedAt"],
      ["a move", (f: Fixture) => f.store.moveTaskToList("a", "L2"), "listUpdatedAt"],
    ] as const)("%s", async (_name, write, field) => {
      vi.setSystemTime(ahead);
      const f = setup({ tasks: [makeTask({ id: "a", lastSyncedAt: 1 })] });
      f.rows.updateReplies.push(storedRow);
      await write(f);
      await vi.waitFor(() => expect(f.store.tasks[0].updatedAt).toBe(Date.parse(serverNow)));
      expect(f.store.tasks[0][field]).toBe(Date.parse(serverNow));
      expect((f.storage.json(`tasks_${CODE}`) as Task[])[0].updatedAt).toBe(Date.parse(serverNow));
    });

    it("a list save", async () => {
      vi.setSystemTime(ahead);
      const f = setup();
      f.rows.upsertReplies.push({ data: [{ id: "L2", updated_at: serverNow }], error: null });
      await f.store.saveTaskListChanges(f.store.taskLists.map((l) => (l.id === "L2" ? { ...l, name: "Renamed", updated_at: new Date(ahead).toISOString() } : l)));
      expect(f.store.taskLists.find((l) => l.id === "L2")).toMatchObject({ name: "Renamed", updated_at: serverNow, isDirty: false });
    });
  });

  it("pins to the end of the pinned zone and unpins back to its place", async () => {
    const f = setup({
      tasks: [
        makeTask({ id: "p0", isPinned: true, pinOrder: 0 }),
        makeTask({ id: "p1", isPinned: true, pinOrder: 1 }),
        makeTask({ id: "p7", isPinned: true, pinOrder: 7 }),
        makeTask({ id: "u", sort_order: 4, lastSyncedAt: 10 }),
      ],
    });
    f.store.togglePin("u");
    expect(f.store.tasks.find((t) => t.id === "u")).toMatchObject({ isPinned: true, pinOrder: 8, sort_order: 4 });
    expect(f.store.pendingOperationIds.has("u")).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(f.store.pendingOperationIds.has("u")).toBe(false);
    f.store.togglePin("u");
    const u = f.store.tasks.find((t) => t.id === "u");
    expect(u?.isPinned).toBe(false);
    expect(u && "pinOrder" in u).toBe(false);
  });

  it("pin then unpin in quick succession writes one at a time and ends unpinned", async () => {
    let open: () => void = () => {};
    const f = setup({ tasks: [makeTask({ id: "a", lastSyncedAt: 10 })] });
    f.rows.gate = new Promise<void>((resolve) => (open = resolve));
    f.store.togglePin("a");
    f.store.togglePin("a");
    await vi.advanceTimersByTimeAsync(0);
    expect(f.rows.of("updateTask").map((c) => c.fields.is_pinned)).toEqual([true]);
    open();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.rows.of("updateTask").map((c) => c.fields.is_pinned)).toEqual([true, false]);
    expect(f.store.pendingOperationIds.has("a")).toBe(false);
    expect(f.store.tasks[0].isPinned).toBe(false);
    // Each write carries the time of its own change, the one the task keeps.
    expect(f.rows.of("updateTask").map((c) => c.fields.pin_updated_at)).toEqual([f.store.tasks[0].pinUpdatedAt, f.store.tasks[0].pinUpdatedAt].map((t) => new Date(t!).toISOString()));
  });

  it("keeps the pin of a task that has no row yet for its first upload", async () => {
    const f = setup({ tasks: [makeTask({ id: "new", isDirty: false })] });
    f.store.togglePin("new");
    await vi.advanceTimersByTimeAsync(0);
    expect(f.store.tasks[0]).toMatchObject({ isPinned: true, isDirty: true });
    expect(f.rows.of("updateTask")).toEqual([]);
  });

  it("undoes only the failed pin, keeping an add made meanwhile", async () => {
    let open: () => void = () => {};
    const f = setup({ tasks: [makeTask({ id: "a", lastSyncedAt: 10, pinUpdatedAt: 7 })] });
    f.rows.gate = new Promise<void>((resolve) => (open = resolve));
    f.rows.updateReplies.push({ error: { message: "denied" } });
    f.store.togglePin("a");
    await f.store.addTask("added meanwhile", false);
    open();
    await vi.advanceTimersByTimeAsync(0);
    expect(f.store.tasks.find((t) => t.id === "a")).toMatchObject({ isPinned: false, pinUpdatedAt: 7 });
    expect(f.store.tasks.map((t) => t.text)).toContain("added meanwhile");
    expect(stored(f)).toHaveLength(2);
  });

  it.each([
    ["the write succeeds", null, false],
    ["the write fails", { message: "offline" }, true],
  ])("a move is saved locally; when %s the task is dirty: %s", async (_label, error, dirty) => {
    const f = setup({ tasks: [makeTask({ id: "a", list_id: "L1" })] });
    if (error) f.rows.updateReplies.push({ error });
    const moving = f.store.moveTaskToList("a", "L2");
    expect((f.storage.json(`tasks_${CODE}`) as Task[])[0].list_id).toBe("L2");
    await moving;
    const at = f.store.tasks[0].updatedAt;
    expect(f.store.tasks[0]).toMatchObject({ list_id: "L2", listUpdatedAt: at, isDirty: dirty });
    expect(f.rows.of("updateTask")[0].fields).toMatchObject({ list_id: "L2", list_updated_at: new Date(at).toISOString() });
  });

  it("a move keeps an earlier dirty mark even when its write succeeds", async () => {
    const f = setup({ tasks: [makeTask({ id: "a", isDirty: true })] });
    await f.store.moveTaskToList("a", "L2");
    expect(f.store.tasks[0].isDirty).toBe(true);
  });
});

describe("reorderTasks", () => {
  const threeUnpinned = () => [
    makeTask({ id: "p", isPinned: true, pinOrder: 3 }),
    makeTask({ id: "a", sort_order: 0 }),
    makeTask({ id: "b", sort_order: 1 }),
    makeTask({ id: "c", sort_order: 2 }),
  ];
  const newOrder = (tasks: Task[]) => {
    const byId = new Map(tasks.map((t) => [t.id, t]));
    return [
      { ...byId.get("p")!, pinOrder: 0 },
      { ...byId.get("c")!, sort_order: 0 },
      { ...byId.get("a")!, sort_order: 1 },
      { ...byId.get("b")!, sort_order: 2 },
    ];
  };

  it("sends the order and clears the marks it set when the database takes it", async () => {
    const f = setup({ tasks: threeUnpinned() });
    await f.store.reorderTasks(newOrder(f.store.tasks));
    const [call] = f.rows.of("reorder");
    expect(call.args).toEqual({
      p_sync_code: CODE,
      p_ordered_client_ids: ["c", "a", "b"],
      p_pinned_client_ids: ["p"],
      p_expected_checksum: "a,b,c",
    });
    expect(f.store.tasks.every((t) => !t.isDirty)).toBe(true);
    expect(f.store.recentlyReorderedIds.has("c")).toBe(true);
    vi.advanceTimersByTime(1000);
    expect(f.store.recentlyReorderedIds.size).toBe(0);
  });

  it("retries once with the database's checksum when the baseline is stale", async () => {
    const f = setup({ tasks: threeUnpinned() });
    f.rows.reorderReplies.push({ data: false, error: null });
    f.rows.orderRows = [
      { client_id: "p", is_pinned: true },
      { client_id: "b", is_pinned: false },
      { client_id: "x", is_pinned: false, deleted: true },
      { client_id: "a", is_pinned: null },
    ];
    await f.store.reorderTasks(newOrder(f.store.tasks));
    const calls = f.rows.of("reorder");
    expect(calls.map((c) => c.args.p_expected_checksum)).toEqual(["a,b,c", "b,a"]);
    expect(f.store.tasks.every((t) => !t.isDirty)).toBe(true);
  });

  it.each([
    ["an error", [{ error: { message: "boom" } }], 1],
    ["false twice", [{ data: false, error: null }, { data: false, error: null }], 2],
    ["an exception", [new Error("network")], 1],
  ])("keeps the dirty marks after %s", async (_label, replies, calls) => {
    const f = setup({ tasks: threeUnpinned() });
    f.rows.reorderReplies.push(...(replies as never[]));
    await f.store.reorderTasks(newOrder(f.store.tasks));
    const dirty = f.store.tasks.filter((t) => t.isDirty).map((t) => t.id).sort();
    // c, a and b changed order; the pinned task's new rank must reach the database too.
    expect(dirty).toEqual(["a", "b", "c", "p"]);
    expect(f.rows.of("reorder")).toHaveLength(calls);
    const saved = f.storage.json("dirtyTasksMetadata") as Record<string, { isDirty: boolean }>;
    expect(saved.c.isDirty).toBe(true);
  });

  it("sends nothing without a sync code and keeps the order local and dirty", async () => {
    const f = setup({ tasks: threeUnpinned(), code: null });
    await f.store.reorderTasks(newOrder(f.store.tasks));
    expect(f.rows.calls).toEqual([]);
    expect(f.store.tasks.find((t) => t.id === "c")).toMatchObject({ sort_order: 0, isDirty: true });
  });

  it.each([
    ["all lists", null, ["b", "a", "x1", "x2"]],
    ["one list", "L1", ["x1", "b", "x2", "a"]],
  ])("in %s applies a stale order to the current tasks by id", async (_label, listId, expected) => {
    const f = setup({
      tasks: [
        makeTask({ id: "x1", list_id: "L2", sort_order: 0 }),
        makeTask({ id: "a", list_id: "L1", sort_order: 1 }),
        makeTask({ id: "gone", list_id: "L1", sort_order: 2 }),
        makeTask({ id: "x2", list_id: "L2", sort_order: 3 }),
        makeTask({ id: "b", list_id: "L1", sort_order: 4 }),
      ],
    });
    f.store.selectList(listId);
    const byId = new Map(f.store.tasks.map((t) => [t.id, t]));
    const handed = [
      { ...byId.get("b")!, sort_order: 0 },
      { ...byId.get("gone")!, sort_order: 1 },
      { ...byId.get("a")!, sort_order: 2 },
    ];
    // Meanwhile another device deleted one task and this page edited another.
    f.store.setTasks(
      f.store.tasks.filter((t) => t.id !== "gone").map((t) => (t.id === "a" ? { ...t, text: "edited" } : t)),
    );
    await f.store.reorderTasks(listId === null ? [...handed, byId.get("x1")!, byId.get("x2")!] : handed);
    expect(f.store.tasks.map((t) => t.id)).toEqual(expected);
    expect(f.store.tasks.find((t) => t.id === "a")?.text).toBe("edited");
    expect(f.rows.of("reorder")[0]?.args.p_ordered_client_ids).not.toContain("gone");
  });

  it("inside one list keeps the other lists' tasks in their places", async () => {
    const f = setup({
      tasks: [
        makeTask({ id: "x1", list_id: "L2", sort_order: 0 }),
        makeTask({ id: "a", list_id: "L1", sort_order: 1 }),
        makeTask({ id: "x2", list_id: "L2", sort_order: 2 }),
        makeTask({ id: "b", list_id: "L1", sort_order: 3 }),
      ],
    });
    f.store.selectList("L1");
    const byId = new Map(f.store.tasks.map((t) => [t.id, t]));
    await f.store.reorderTasks([
      { ...byId.get("b")!, sort_order: 0 },
      { ...byId.get("a")!, sort_order: 1 },
    ]);
    expect(f.store.tasks.map((t) => t.id)).toEqual(["x1", "b", "x2", "a"]);
    expect(stored(f)).toEqual(["x1", "b", "x2", "a"]);
  });
});

describe("task lists", () => {
  it("quick colour changes reach the database in the order made, the newest last", async () => {
    let releaseFirst: () => void = () => {};
    const firstEncryption = new Promise<void>((resolve) => (releaseFirst = resolve));
    let calls = 0;
    const f = setup({
      deps: {
        encryptText: async (text) => {
          if (calls++ === 0) await firstEncryption;
          return `enc(${text})`;
        },
      },
    });
    const colored = (color: string) => f.store.taskLists.map((l) => (l.id === "L1" ? { ...l, color, isDirty: true } : l));
    const older = f.store.saveTaskListChanges(colored("#111111"));
    const newer = f.store.saveTaskListChanges(colored("#222222"));
    await vi.advanceTimersByTimeAsync(0);
    releaseFirst();
    await Promise.all([older, newer]);
    const l1 = f.rows.of("upsertList").filter((c) => c.row.id === "L1").map((c) => c.row.color);
    expect(l1).toEqual(["#111111", "#222222"]);
    expect(f.store.taskLists.find((l) => l.id === "L1")).toMatchObject({ color: "#222222", isDirty: false });
  });

  it.each([
    ["with a sync code", CODE],
    ["on local storage alone", null],
  ])("after a list move the lowest position is the default everywhere (%s)", async (_label, code) => {
    const f = setup({ code, deps: { ensureSyncContext: undefined } });
    const moved = moveList(f.store.taskLists, "L2", "L1", "2024-01-01T00:00:00.000Z")!;
    await f.store.saveTaskListChanges(moved);
    await f.store.addTask("lands in the new first list", false);
    expect(f.store.tasks[0].list_id).toBe("L2");
    expect(f.store.taskLists.filter((l) => l.is_default).map((l) => l.id)).toEqual(["L2"]);
    if (code) {
      const rows = f.rows.of("upsertList").map((c) => c.row);
      expect(rows.map((r) => [r.id, r.position, r.is_default])).toEqual([
        ["L2", 0, true],
        ["L1", 1, false],
      ]);
    }
  });

  it("writes each list, default first, and clears dirty marks of written lists", async () => {
    const lists = [
      makeList({ id: "L1", position: 0, is_default: false, name: "Home", isDirty: true }),
      makeList({ id: "L2", position: 1, name: "Work", isDirty: true }),
    ];
    const f = setup({ lists });
    f.rows.upsertReplies.push({ error: null }, { error: { code: "42", message: "denied" } });
    await f.store.saveTaskListChanges(lists);
    const rows = f.rows.of("upsertList").map((c) => c.row);
    expect(rows[0]).toMatchObject({ id: "L1", name: "[ENCRYPTED]", name_encrypted: "enc(Home)", position: 0, is_default: true });
    expect(rows[1]).toMatchObject({ id: "L2", position: 1, is_default: false });
    expect(f.store.taskLists.map((l) => l.isDirty)).toEqual([false, true]);
  });

  it.each([
    {
      name: "a list created beside lists renamed elsewhere writes only the new list",
      edit: (lists: TaskList[]) => [...lists, makeList({ id: "L3", name: "Garden", position: 2, isDirty: true })],
      written: [{ id: "L3", name: "[ENCRYPTED]", name_encrypted: "enc(Garden)", color: expect.any(String), position: 2 }],
      untouched: ["L1", "L2"],
    },
    {
      name: "a move writes the positions only, never the names it holds",
      edit: (lists: TaskList[]) => moveList(lists, "L2", "L1", "2024-01-01T00:00:00.000Z")!,
      written: [
        { id: "L2", position: 0, is_default: true },
        { id: "L1", position: 1, is_default: false },
      ],
      untouched: [],
    },
    {
      name: "a recolour writes the colour only",
      edit: (lists: TaskList[]) => lists.map((l) => (l.id === "L2" ? { ...l, color: "#222222" } : l)),
      written: [{ id: "L2", color: "#222222" }],
      untouched: ["L1"],
    },
  ])("$name", async ({ edit, written, untouched }) => {
    const lists = [makeList({ id: "L1", name: "Personal", position: 0, is_default: true }), makeList({ id: "L2", name: "Work", position: 1 })];
    const f = setup({ lists });
    const before = f.store.taskLists;
    await f.store.saveTaskListChanges(edit(f.store.taskLists));
    const rows = f.rows.of("upsertList").map((c) => c.row);
    expect(rows).toHaveLength(written.length);
    rows.forEach((row, i) => {
      expect(row).toMatchObject(written[i]);
      // Only the changed columns go up: a stale name or colour here never overwrites a newer one there.
      for (const column of ["name", "name_encrypted", "color", "position"]) {
        if (!(column in written[i])) expect(row).not.toHaveProperty(column);
      }
    });
    for (const id of untouched) expect(f.store.taskLists.find((l) => l.id === id)).toBe(before.find((l) => l.id === id));
    expect(f.store.taskLists.every((l) => !l.isDirty)).toBe(true);
  });

  it("an offline save leaves only the changed list dirty, so the others take newer rows at the next list sync", async () => {
    const lists = [makeList({ id: "L1", name: "Personal", position: 0, is_default: true }), makeList({ id: "L2", name: "Work", position: 1 })];
    const f = setup({ lists });
    f.rows.upsertReplies.push({ error: { message: "TypeError: Failed to fetch" } });
    await f.store.saveTaskListChanges([...f.store.taskLists, makeList({ id: "L3", name: "Garden", position: 2 })]);
    expect(f.store.taskLists.map((l) => [l.id, l.isDirty])).toEqual([
      ["L1", false],
      ["L2", false],
      ["L3", true],
    ]);
  });

  it("keeps lists dirty when nothing could be written", async () => {
    const lists = [makeList({ id: "L1", isDirty: true })];
    const f = setup({ lists, code: null });
    await f.store.saveTaskListChanges(lists);
    expect(f.rows.calls).toEqual([]);
    expect(f.store.taskLists[0].isDirty).toBe(true);
  });

  it("deletes a list: its tasks go to the default list, saved and written, the view returns to all", async () => {
    const f = setup({
      tasks: [makeTask({ id: "a", list_id: "L2" }), makeTask({ id: "b", list_id: "L1" })],
      lists: [makeList({ id: "L1", position: 0 }), makeList({ id: "L2", position: 1 })],
    });
    f.store.selectList("L2");
    await f.store.deleteTaskList("L2");
    expect(f.store.tasks.find((t) => t.id === "a")).toMatchObject({ list_id: "L1", isDirty: false });
    expect((f.storage.json(`tasks_${CODE}`) as Task[]).find((t) => t.id === "a")?.list_id).toBe("L1");
    expect(f.store.taskLists.map((l) => l.id)).toEqual(["L1"]);
    expect(f.store.getState().selectedListId).toBeNull();
    expect(f.rows.of("updateList")[0]).toMatchObject({ listId: "L2", fields: { deleted: true } });
    expect(f.store.pendingListDeletionIds()).toEqual([]);
  });

  it("a chosen list that leaves the set (deleted elsewhere, merged away) gives the view back to all tasks; the next add goes to the default list", async () => {
    const f = setup({ tasks: [makeTask({ id: "a", list_id: "L2" })] });
    f.store.selectList("L2");
    // The list sync's merge drops it: the set comes from outside the store's own deletion.
    f.store.setTaskLists([makeList({ id: "L1", position: 0, is_default: true })]);
    expect(f.store.getState().selectedListId).toBeNull();
    expect(await f.store.addTask("typed next", false)).toBe(true);
    expect(f.store.tasks[0]).toMatchObject({ text: "typed next", list_id: "L1" });
    // A set that still holds the chosen list keeps the choice.
    f.store.selectList("L1");
    f.store.setTaskLists([makeList({ id: "L1", position: 0, is_default: true }), makeList({ id: "L3", position: 1 })]);
    expect(f.store.getState().selectedListId).toBe("L1");
  });

  it("remembers a list deletion whose write failed and never deletes the default list", async () => {
    const f = setup();
    f.rows.updateListReplies.push({ error: { message: "offline" } });
    await f.store.deleteTaskList("L2");
    expect(f.store.pendingListDeletionIds()).toEqual(["L2"]);
    await f.store.flushPendingWrites();
    expect(f.store.pendingListDeletionIds()).toEqual([]);
    await f.store.deleteTaskList("L1");
    expect(f.store.taskLists.map((l) => l.id)).toEqual(["L1"]);
  });
});

describe("page start and view settings", () => {
  it("moves code-less tasks under the code's key at start", () => {
    const storage = new MemoryStorage();
    storage.setItem("syncCode", CODE);
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "a" })]));
    const store = new TaskStore({ storage, log: quietLog(), ensureSyncContext: async () => ({ syncCode: CODE }) });
    store.initialize();
    expect((storage.json(`tasks_${CODE}`) as Task[]).map((t) => t.id)).toEqual(["a"]);
  });

  it.each([
    [{}, true],
    [{ groupByList: "false" }, false],
    [{ groupByList: "true", flatView: "true" }, false],
  ])("settings %j give the grouped view %s", (settings, grouped) => {
    const storage = new MemoryStorage();
    for (const [key, value] of Object.entries(settings)) storage.setItem(key, value);
    const store = new TaskStore({ storage, log: quietLog() });
    store.initialize();
    expect(store.isGrouped()).toBe(grouped);
    store.selectList(store.taskLists[0].id);
    expect(store.isGrouped()).toBe(false);
  });

  it("the flat view turned off by event leaves the grouped view off", () => {
    const storage = new MemoryStorage();
    storage.setItem("groupByList", "true");
    const store = new TaskStore({ storage, log: quietLog() });
    store.initialize();
    store.setFlatView(true);
    expect(store.isGrouped()).toBe(false);
    store.setFlatView(false);
    expect(store.isGrouped()).toBe(false);
    expect(storage.getItem("groupByList")).toBe("true");
    store.setGroupByList(true);
    expect(store.isGrouped()).toBe(true);
  });

  it("switching the grouped view clears the selected list and stores the choice", () => {
    const f = setup();
    f.store.selectList("L2");
    f.store.setGroupByList(false);
    expect(f.store.getState().selectedListId).toBeNull();
    expect(f.storage.getItem("groupByList")).toBe("false");
  });
});

describe("deferred saves", () => {
  function deferred() {
    const flushes: (() => void)[] = [];
    return { flushes, scheduleSave: (flush: () => void) => void flushes.push(flush) };
  }

  it("writes once after the change, with the newest sequence and dirty marks", async () => {
    const later = deferred();
    const f = setup({ tasks: [makeTask({ id: "a" })], deps: { scheduleSave: later.scheduleSave } });
    const writes = vi.spyOn(f.storage, "setItem");
    await f.store.addTask("one", false);
    await f.store.addTask("two", false);
    f.store.togglePin("a");
    expect(stored(f)).toEqual(["a"]);
    expect(writes).not.toHaveBeenCalled();
    expect(later.flushes).toHaveLength(1);
    later.flushes[0]();
    const ids = f.store.tasks.map((t) => t.id);
    expect(stored(f)).toEqual(ids);
    expect((f.storage.json(`tasks_${CODE}`) as Task[]).find((t) => t.id === "a")?.isPinned).toBe(true);
    expect(Object.keys(f.storage.json("dirtyTasksMetadata") as object).sort()).toEqual([...ids].sort());
    expect(writes.mock.calls.map(([key]) => key).sort()).toEqual(["dirtyTasksMetadata", `tasks_${CODE}`]);
    expect(f.store.hasPendingSaves()).toBe(false);
  });

  it("flushSaves writes at once, and storage reads of the store see waiting writes", async () => {
    const later = deferred();
    const f = setup({ tasks: [makeTask({ id: "a" })], deps: { scheduleSave: later.scheduleSave } });
    await f.store.addTask("new", false);
    const fresh = f.store.tasks[0];
    expect(f.store.applyDirtyMetadata([{ ...fresh, isDirty: false }])[0].isDirty).toBe(true);
    expect(stored(f)).toEqual([fresh.id, "a"]);
    await f.store.addTask("newer", false);
    f.store.flushSaves();
    expect(stored(f)).toHaveLength(3);
  });

  it("drops a waiting write of a code that is gone, so a cleared code stays cleared", async () => {
    const later = deferred();
    let code: string | null = CODE;
    const f = setup({ tasks: [makeTask({ id: "a" })], deps: { scheduleSave: later.scheduleSave, getSyncCode: () => code } });
    await f.store.addTask("typed before the switch", false);
    // A disconnect clears the code's storage; the write waiting for it must not bring it back.
    f.storage.removeItem(`tasks_${CODE}`);
    f.storage.removeItem("dirtyTasksMetadata");
    code = "OTHER999";
    f.store.saveTasks();
    for (const flush of later.flushes) flush();
    expect(f.storage.getItem(`tasks_${CODE}`)).toBeNull();
    expect(f.storage.getItem("dirtyTasksMetadata")).toBeNull();
    expect(stored(f, "OTHER999")).toEqual(f.store.tasks.map((t) => t.id));
  });
});
