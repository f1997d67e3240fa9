import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TaskStore, type TaskStoreDeps } from "./taskStore";
import { mergeOtherTab } from "./tabMerge";
import { MemoryStorage, makeList, makeTask, quietLog } from "./testing";
import type { Task } from "./types";

const CODE = "ABCD1234";
const KEY = `tasks_${CODE}`;

/** Two tabs of one page: two stores over one local storage, each started from it. */
function twoTabs(tasks: Task[] = []) {
  const storage = new MemoryStorage();
  storage.setItem("syncCode", CODE);
  storage.setItem(KEY, JSON.stringify(tasks));
  storage.setItem(`taskLists_${CODE}`, JSON.stringify([makeList({ id: "L1", position: 0, is_default: true })]));
  const open = () => {
    const store = new TaskStore({ storage, log: quietLog() });
    store.initialize();
    return store;
  };
  return { storage, a: open(), b: open(), reload: open };
}

const texts = (store: TaskStore) => store.tasks.map((task) => task.text).sort();
const storedTexts = (storage: MemoryStorage) => (storage.json(KEY) as Task[]).map((task) => task.text).sort();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe("two tabs over one local storage", () => {
  it("keeps both adds when a tab saves before it heard of the other's write", async () => {
    const { storage, a, b, reload } = twoTabs([makeTask({ id: "old", text: "old" })]);
    await a.addTask("from a", false);
    vi.setSystemTime(1_000_100);
    await b.addTask("from b", false);
    expect(storedTexts(storage)).toEqual(["from a", "from b", "old"]);
    expect(texts(b)).toEqual(["from a", "from b", "old"]);
    // The add of the other tab keeps its dirty mark, so it is still uploaded after a reload.
    const later = reload();
    expect(later.tasks.filter((task) => task.isDirty).map((task) => task.text).sort()).toEqual(["from a", "from b", "old"]);
    a.adoptOtherTabTasks();
    expect(texts(a)).toEqual(["from a", "from b", "old"]);
  });

  it.each([
    ["the first add's tab", ["a", "b"]],
    ["the second add's tab", ["b", "a"]],
  ] as const)("keeps both adds when their writes wait for the frame and %s writes first", async (_name, order) => {
    const waiting: Record<string, (() => void)[]> = { a: [], b: [] };
    const tab = (name: "a" | "b"): Partial<TaskStoreDeps> => ({ scheduleSave: (flush) => void waiting[name].push(flush) });
    const storage = new MemoryStorage();
    storage.setItem("syncCode", CODE);
    storage.setItem(`taskLists_${CODE}`, JSON.stringify([makeList({ id: "L1", position: 0, is_default: true })]));
    const open = (name: "a" | "b") => {
      const store = new TaskStore({ storage, log: quietLog(), ...tab(name) });
      store.initialize();
      return store;
    };
    const stores = { a: open("a"), b: open("b") };
    await stores.a.addTask("from a", false);
    await stores.b.addTask("from b", false);
    for (const name of order) for (const flush of waiting[name].splice(0)) flush();
    expect(storedTexts(storage)).toEqual(["from a", "from b"]);
    expect(texts(stores[order[1]])).toEqual(["from a", "from b"]);
  });

  it("shows the other tab's changes when told of its write, and saves nothing back when nothing is new here", () => {
    const { storage, a, b } = twoTabs([makeTask({ id: "x", text: "x" }), makeTask({ id: "y", text: "y" })]);
    a.changeEditText("x edited");
    void a.saveTaskEdit("x");
    a.completeTask("y");
    const written = storage.getItem(KEY);
    const setItem = vi.spyOn(storage, "setItem");
    b.adoptOtherTabTasks();
    expect(texts(b)).toEqual(["x edited"]);
    expect(setItem).not.toHaveBeenCalled();
    expect(storage.getItem(KEY)).toBe(written);
  });

  it("follows storage events of its own tasks key only", () => {
    const { a, b } = twoTabs();
    const target = new EventTarget();
    const stop = b.followOtherTabs(target as unknown as Window);
    void a.addTask("seen", false);
    target.dispatchEvent(Object.assign(new Event("storage"), { key: "theme" }));
    expect(texts(b)).toEqual([]);
    target.dispatchEvent(Object.assign(new Event("storage"), { key: KEY }));
    expect(texts(b)).toEqual(["seen"]);
    stop();
    void a.addTask("unseen", false);
    target.dispatchEvent(Object.assign(new Event("storage"), { key: KEY }));
    expect(texts(b)).toEqual(["seen"]);
  });

  it("loses no edit of either tab, and a completion here is not revived by the other tab", () => {
    const { storage, a, b } = twoTabs(["p", "q", "r"].map((id) => makeTask({ id, text: id })));
    a.changeEditText("p by a");
    void a.saveTaskEdit("p");
    vi.setSystemTime(1_000_100);
    b.changeEditText("q by b");
    void b.saveTaskEdit("q");
    b.completeTask("r");
    expect(storedTexts(storage)).toEqual(["p by a", "q by b"]);
    a.adoptOtherTabTasks();
    expect(texts(a)).toEqual(["p by a", "q by b"]);
    // The same task edited in both before either heard of the other: the later edit wins.
    vi.setSystemTime(1_000_200);
    a.changeEditText("p again by a");
    void a.saveTaskEdit("p");
    vi.setSystemTime(1_000_300);
    b.changeEditText("p again by b");
    void b.saveTaskEdit("p");
    expect(storedTexts(storage)).toEqual(["p again by b", "q by b"]);
  });

  it("keeps its tasks when the other tab clears local storage", () => {
    const { storage, a } = twoTabs([makeTask({ id: "kept", text: "kept" })]);
    storage.removeItem(KEY);
    a.adoptOtherTabTasks();
    expect(texts(a)).toEqual(["kept"]);
    void a.addTask("after", false);
    expect(storedTexts(storage)).toEqual(["after", "kept"]);
  });
});

describe("mergeOtherTab", () => {
  const base = makeTask({ id: "t", text: "base", updatedAt: 10 });
  const edited = (text: string, updatedAt: number) => ({ ...base, text, updatedAt });
  it.each([
    ["unchanged here: theirs", base, edited("theirs", 20), "theirs"],
    ["unchanged there: mine", edited("mine", 20), base, "mine"],
    ["both changed: the later", edited("mine", 20), edited("theirs", 30), "theirs"],
    ["both changed at once: mine", edited("mine", 30), edited("theirs", 30), "mine"],
    ["a stale copy there, older than the edit here: mine", edited("mine", 20), { ...base, updatedAt: 5 }, "mine"],
    ["same time, unchanged here: theirs", base, { ...base, text: "theirs" }, "theirs"],
    ["gone there, unchanged here: gone", base, null, null],
    ["gone there, edited here since: mine", edited("mine", 20), null, "mine"],
    ["gone here, unchanged there: gone", null, base, null],
    ["gone here, edited there since: theirs", null, edited("theirs", 20), "theirs"],
  ] as const)("%s", (_name, mine, theirs, expected) => {
    const merged = mergeOtherTab(mine ? [mine] : [], new Map([["t", base]]), theirs ? [theirs] : [], new Set());
    expect(merged.map((task) => task.text)).toEqual(expected === null ? [] : [expected]);
  });

  it("puts the other tab's adds where it has them and never brings back a removed task", () => {
    const [one, two, three] = ["one", "two", "three"].map((id) => makeTask({ id, text: id }));
    const added = makeTask({ id: "added", text: "added" });
    const merged = mergeOtherTab([one, two], new Map([one, two, three].map((t) => [t.id, t])), [one, added, two, { ...three, updatedAt: three.updatedAt + 5 }], new Set(["three"]));
    expect(merged.map((task) => task.id)).toEqual(["one", "added", "two"]);
  });
});
