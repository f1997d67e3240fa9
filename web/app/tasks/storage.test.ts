import { describe, expect, it, vi } from "vitest";
import {
  computeListCounts,
  loadDeletedTasksCache,
  loadTaskListsFromStorage,
  loadTasksFromStorage,
  normalizeStoredTask,
  saveDirtyMetadata,
  saveTasksToStorage,
} from "./storage";
import { MemoryStorage, makeList, makeTask, quietLog } from "./testing";
import { ENCRYPTED_PLACEHOLDER } from "./types";

function setup(code: string | null = null) {
  const storage = new MemoryStorage();
  const log = quietLog();
  const save = (tasks: ReturnType<typeof makeTask>[], deleted: string[] = []) =>
    saveTasksToStorage(tasks, { storage, syncCode: code, recentlyDeletedIds: new Set(deleted), log });
  const load = () => loadTasksFromStorage({ storage, syncCode: code, log });
  return { storage, log, save, load };
}

describe("task store save and load", () => {
  it("never writes the placeholder but still saves every other task", () => {
    const { storage, save } = setup();
    const good = makeTask({ id: "a", text: "real text" });
    save([good, makeTask({ id: "b", text: "first" })]);
    save([good, makeTask({ id: "b", text: ENCRYPTED_PLACEHOLDER }), makeTask({ id: "c", text: "new" })]);
    const stored = storage.json("tasks") as { id: string; text: string }[];
    expect(stored.map((t) => [t.id, t.text])).toEqual([
      ["a", "real text"],
      ["b", "first"], // the last stored text stands in for the placeholder
      ["c", "new"],
    ]);
    // A placeholder task that was never stored is left out, and later saves still work.
    save([makeTask({ id: "z", text: ENCRYPTED_PLACEHOLDER }), makeTask({ id: "d", text: "later" })]);
    expect((storage.json("tasks") as { id: string }[]).map((t) => t.id)).toEqual(["d"]);
  });

  it("loads around placeholder texts without removing the stored key", () => {
    const { storage, load } = setup("CODE1234");
    const raw = JSON.stringify([makeTask({ id: "a", text: ENCRYPTED_PLACEHOLDER }), makeTask({ id: "b", text: "kept" })]);
    storage.setItem("tasks_CODE1234", raw);
    storage.setItem("tasks", "[]");
    expect(load().map((t) => t.id)).toEqual(["b"]);
    expect(storage.getItem("tasks_CODE1234")).toBe(raw);
    expect(storage.getItem("tasks")).toBe("[]");
  });

  it("leaves out recently deleted tasks", () => {
    const { storage, save } = setup();
    save([makeTask({ id: "a" }), makeTask({ id: "b" })], ["a"]);
    expect((storage.json("tasks") as { id: string }[]).map((t) => t.id)).toEqual(["b"]);
  });

  it("falls back to the code-less key and writes the code's key only on save", () => {
    const { storage, load, save } = setup("CODE1234");
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "a" })]));
    const tasks = load();
    expect(tasks.map((t) => t.id)).toEqual(["a"]);
    expect(storage.getItem("tasks_CODE1234")).toBeNull();
    save(tasks);
    expect(storage.getItem("tasks_CODE1234")).not.toBeNull();
  });

  it("takes dirty state only from the stored metadata", () => {
    const { storage, load } = setup();
    storage.setItem(
      "tasks",
      JSON.stringify([makeTask({ id: "a", isDirty: true, lastSyncedAt: 5 }), makeTask({ id: "b", isDirty: false })]),
    );
    storage.setItem("dirtyTasksMetadata", JSON.stringify({ b: { isDirty: true, lastSyncedAt: 9 } }));
    const [a, b] = load();
    expect([a.isDirty, a.lastSyncedAt]).toEqual([false, undefined]);
    expect([b.isDirty, b.lastSyncedAt]).toEqual([true, 9]);
  });

  it.each(["{broken", "[1,2]", "7"])("keeps the tasks' own dirty marks when the metadata is %s", (raw) => {
    const { storage, load } = setup();
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "a", isDirty: true })]));
    storage.setItem("dirtyTasksMetadata", raw);
    expect(load()[0].isDirty).toBe(true);
  });

  it("saves metadata only for dirty or synced tasks", () => {
    const storage = new MemoryStorage();
    saveDirtyMetadata(
      storage,
      [makeTask({ id: "a", isDirty: true }), makeTask({ id: "b", lastSyncedAt: 3 }), makeTask({ id: "c" })],
      quietLog(),
    );
    expect(storage.json("dirtyTasksMetadata")).toEqual({
      a: { isDirty: true },
      b: { isDirty: false, lastSyncedAt: 3 },
    });
  });

  const badValues: [string, string, string[]][] = [
    ["not JSON", "{oops", []],
    ["a JSON object", '{"a":1}', []],
    ["a number", "42", []],
    ["mixed elements", JSON.stringify([null, 3, "x", { id: "ok", text: "fine" }, { id: "", text: "no id" }, { id: "t" }]), ["ok"]],
    [
      "an older record",
      JSON.stringify([{ id: 17, text: "old", created_at: "2024-01-02T03:04:05Z", is_pinned: true, pin_order: "2", extra: 1 }]),
      ["17"],
    ],
    ["an older wrapping", JSON.stringify({ tasks: [{ id: "w", text: "wrapped" }] }), ["w"]],
  ];
  it.each(badValues)("loads %s without a crash and keeps the unreadable value", (_label, raw, ids) => {
    const { storage, load } = setup();
    storage.setItem("tasks", raw);
    expect(load().map((t) => t.id)).toEqual(ids);
    expect(storage.getItem("tasks")).toBe(raw);
    if (ids.length === 0 || raw.includes("null")) expect(storage.getItem("tasks_unreadable")).toBe(raw);
  });

  it("normalises an older record's fields and keeps unknown members", () => {
    const { storage, load } = setup();
    storage.setItem(
      "tasks",
      JSON.stringify([{ id: 17, text: "old", created_at: "2024-01-02T03:04:05Z", is_pinned: true, pin_order: "2", extra: 1 }]),
    );
    const [task] = load();
    expect(task).toMatchObject({
      id: "17",
      createdAt: Date.parse("2024-01-02T03:04:05Z"),
      isPinned: true,
      pinOrder: 2,
      sort_order: 0,
      extra: 1,
    });
    expect("list_id" in task).toBe(false);
    expect(["pinUpdatedAt" in task, "listUpdatedAt" in task]).toEqual([false, false]);
  });

  it("reads the pin and list change times, dropping ones that are not times", () => {
    const { storage, load } = setup();
    storage.setItem(
      "tasks",
      JSON.stringify([
        makeTask({ id: "a", pinUpdatedAt: 500, listUpdatedAt: 600 }),
        { ...makeTask({ id: "b" }), pinUpdatedAt: "garbage", listUpdatedAt: { at: 1 } },
      ]),
    );
    const [a, b] = load();
    expect([a.pinUpdatedAt, a.listUpdatedAt]).toEqual([500, 600]);
    expect(["pinUpdatedAt" in b, "listUpdatedAt" in b]).toEqual([false, false]);
  });

  it.each([["-0"], ["-0.0"]])("reads a stored sort order of %s as 0, so saving and reading again changes nothing", (stored) => {
    const task = normalizeStoredTask({ id: "a", text: "t", sort_order: stored });
    expect(Object.is(task?.sort_order, 0)).toBe(true);
    expect(normalizeStoredTask(JSON.parse(JSON.stringify(task)))).toEqual(task);
  });

  it("loads lists leniently and skips what is not a list", () => {
    const storage = new MemoryStorage();
    storage.setItem("taskLists", JSON.stringify([{ id: "x", name: "Home" }, 5, { name: "no id" }]));
    const lists = loadTaskListsFromStorage({ storage, syncCode: null, log: quietLog() });
    expect(lists).toHaveLength(1);
    expect(lists[0]).toMatchObject({ id: "x", name: "Home", position: 0, deleted: false, color: "#114B5F" });
    storage.setItem("taskLists", "not json");
    expect(loadTaskListsFromStorage({ storage, syncCode: null, log: quietLog() })).toEqual([]);
  });
});

describe("repeated reads", () => {
  it("give the same records for the same stored value, and new ones where the value or a dirty mark changed", () => {
    const { storage, save, load } = setup();
    save([makeTask({ id: "a", text: "one" }), makeTask({ id: "b", text: "two" })]);
    const first = load();
    const again = load();
    expect(again).not.toBe(first);
    expect(again[0]).toBe(first[0]);
    expect(again[1]).toBe(first[1]);

    saveDirtyMetadata(storage, [{ ...first[1], isDirty: true }], quietLog());
    const marked = load();
    expect(marked[0]).toBe(first[0]);
    expect(marked[1]).not.toBe(first[1]);
    expect(marked[1]).toMatchObject({ id: "b", isDirty: true });

    save([makeTask({ id: "a", text: "changed" }), first[1]]);
    expect(load().map((t) => t.text)).toEqual(["changed", "two"]);
  });

  it("read an unreadable element again each time and keep the value aside", () => {
    const { storage, log, load } = setup();
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "a" }), { text: "no id" }]));
    expect(load().map((t) => t.id)).toEqual(["a"]);
    storage.removeItem("tasks_unreadable");
    expect(load().map((t) => t.id)).toEqual(["a"]);
    expect(storage.getItem("tasks_unreadable")).toBe(storage.getItem("tasks"));
    expect(log.lines.filter((line) => line.includes("Skipped 1 stored element"))).toHaveLength(2);
  });
});

describe("deleted tasks cache and list counts", () => {
  it("prunes entries older than five minutes", () => {
    const storage = new MemoryStorage();
    const now = 1_000_000;
    storage.setItem("deletedTasksCache", JSON.stringify({ old: now - 300_000, fresh: now - 299_999 }));
    expect(loadDeletedTasksCache(storage, now, quietLog())).toEqual(["fresh"]);
    expect(storage.json("deletedTasksCache")).toEqual({ fresh: now - 299_999 });
    // Nothing left to prune: nothing is written.
    const setItem = vi.spyOn(storage, "setItem");
    expect(loadDeletedTasksCache(storage, now, quietLog())).toEqual(["fresh"]);
    expect(setItem).not.toHaveBeenCalled();
  });

  it("counts only tasks of known lists", () => {
    const lists = [makeList({ id: "L1" }), makeList({ id: "L2" })];
    const tasks = [makeTask({ list_id: "L1" }), makeTask({ list_id: "gone" }), makeTask({ list_id: null })];
    expect(computeListCounts(tasks, lists)).toEqual({ L1: 1, L2: 0 });
    expect(computeListCounts(tasks, [])).toEqual({});
  });

  it("counts lists whose ids are names of object members", () => {
    const lists = [makeList({ id: "__proto__" }), makeList({ id: "toString" })];
    const tasks = ["constructor", "__proto__", "__proto__", "toString", "hasOwnProperty"].map((id) => makeTask({ list_id: id }));
    const counts = computeListCounts(tasks, lists);
    expect(Object.entries(counts)).toEqual([
      ["__proto__", 2],
      ["toString", 1],
    ]);
  });
});
