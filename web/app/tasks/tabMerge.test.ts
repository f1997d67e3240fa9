import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TaskStore, type TaskStoreDeps } from "./taskStore";
import { mergeOtherTab, removalsKey, taskKind } from "./tabMerge";
import { MemoryStorage, makeList, makeTask, quietLog } from "./testing";
import type { KeyValueStorage } from "./storage";
import type { Task, TaskList } from "./types";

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
    expect(later.tasks.filter((task) => task.isDirty).map((task) => task.text).sort()).toEqual(["from a", "from b"]);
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

/**
 * One tab's view of a shared storage whose write of `key` lands only when released,
 * as when another tab's write reaches storage first: until then this tab reads its
 * own value back and the other tab still sees the old one.
 */
function heldWrites(shared: MemoryStorage, key: string) {
  let held: string | null = null;
  let holding = true;
  const storage: KeyValueStorage = {
    getItem: (k) => (k === key && held !== null ? held : shared.getItem(k)),
    setItem: (k, v) => {
      if (k === key && holding) held = String(v);
      else shared.setItem(k, v);
    },
    removeItem: (k) => shared.removeItem(k),
  };
  return {
    storage,
    release: () => {
      holding = false;
      if (held !== null) shared.setItem(key, held);
      held = null;
    },
  };
}

describe("two tabs writing at the same moment", () => {
  const lists = [makeList({ id: "L1", position: 0, is_default: true })];
  function raceTabs(tasks: Task[], heldKey = KEY) {
    const shared = new MemoryStorage();
    shared.setItem("syncCode", CODE);
    shared.setItem(KEY, JSON.stringify(tasks));
    shared.setItem(`taskLists_${CODE}`, JSON.stringify(lists));
    const held = heldWrites(shared, heldKey);
    const a = new TaskStore({ storage: shared, log: quietLog() });
    const b = new TaskStore({ storage: held.storage, log: quietLog() });
    a.initialize();
    b.initialize();
    return { shared, a, b, release: held.release };
  }

  it("keeps an add whose write the other tab's later-landing write did not contain", async () => {
    const { shared, a, b, release } = raceTabs([makeTask({ id: "old", text: "old" })]);
    await b.addTask("from b", false);
    await a.addTask("from a", false);
    release();
    // A hears of the write that landed last (b's) and b of a's answer to it.
    a.adoptOtherTabTasks();
    b.adoptOtherTabTasks();
    for (const store of [a, b]) expect(texts(store)).toEqual(["from a", "from b", "old"]);
    expect(storedTexts(shared)).toEqual(["from a", "from b", "old"]);
  });

  it("does not bring back a task completed in one tab while the other's write was on its way", async () => {
    const { shared, a, b, release } = raceTabs(["keep", "done"].map((id) => makeTask({ id, text: id })));
    await b.addTask("from b", false);
    a.completeTask("done");
    release();
    a.adoptOtherTabTasks();
    b.adoptOtherTabTasks();
    for (const store of [a, b]) expect(texts(store)).toEqual(["from b", "keep"]);
    expect(storedTexts(shared)).toEqual(["from b", "keep"]);
    // Long after the undo window and the in-memory guards: still gone on a new write.
    vi.advanceTimersByTime(60_000);
    await b.addTask("later", false);
    a.adoptOtherTabTasks();
    expect(texts(a)).toEqual(["from b", "keep", "later"]);
  });

  it("brings a task back in the other tab when its completion is undone", () => {
    const { a, b, release } = raceTabs(["keep", "done"].map((id) => makeTask({ id, text: id })));
    release();
    a.completeTask("done");
    b.adoptOtherTabTasks();
    expect(texts(b)).toEqual(["keep"]);
    a.undoCompletion();
    b.adoptOtherTabTasks();
    expect(texts(b)).toEqual(["done", "keep"]);
    // And b, having seen it removed, does not record a removal of its own that would outlive the undo.
    void b.addTask("after", false);
    a.adoptOtherTabTasks();
    expect(texts(a)).toEqual(["after", "done", "keep"]);
  });

  it("puts back its removals when the other tab overwrote the shared record of them", () => {
    const { shared, a, b, release } = raceTabs(["keep", "done"].map((id) => makeTask({ id, text: id })));
    release();
    a.completeTask("done");
    const record = removalsKey(KEY);
    expect(Object.keys(shared.json(record) as object)).toEqual(["done"]);
    // B read the record before a wrote it and writes it back without a's entry.
    shared.setItem(record, JSON.stringify({ other: 1_000_000 }));
    const target = new EventTarget();
    a.followOtherTabs(target as unknown as Window);
    target.dispatchEvent(Object.assign(new Event("storage"), { key: record }));
    expect(Object.keys(shared.json(record) as object).sort()).toEqual(["done", "other"]);
    b.adoptOtherTabTasks();
    expect(texts(b)).toEqual(["keep"]);
  });

  it("keeps list changes of both tabs, and a list deleted in one stays deleted", async () => {
    const listsKey = `taskLists_${CODE}`;
    const shared = new MemoryStorage();
    shared.setItem("syncCode", CODE);
    const at = (ms: number) => new Date(ms).toISOString();
    const start = [
      makeList({ id: "L1", position: 0, is_default: true }),
      makeList({ id: "L2", position: 1 }),
      makeList({ id: "L3", position: 2 }),
    ].map((list) => ({ ...list, updated_at: at(900_000) }));
    shared.setItem(listsKey, JSON.stringify(start));
    const held = heldWrites(shared, listsKey);
    const a = new TaskStore({ storage: shared, log: quietLog() });
    const b = new TaskStore({ storage: held.storage, log: quietLog() });
    a.initialize();
    b.initialize();
    const change = (store: TaskStore, id: string, patch: Partial<TaskList>) =>
      store.saveTaskListChanges(store.taskLists.map((list) => (list.id === id ? { ...list, ...patch } : list)));
    await change(b, "L2", { color: "#D81E5B", updated_at: at(1_000_000) });
    vi.setSystemTime(1_000_050);
    await change(a, "L1", { name: "Home", updated_at: at(1_000_050) });
    const added = makeList({ id: "L4", position: 3, name: "New", updated_at: at(1_000_060) });
    await a.saveTaskListChanges([...a.taskLists, added]);
    await a.deleteTaskList("L3");
    held.release();
    a.adoptOtherTabLists();
    b.adoptOtherTabLists();
    const view = (set: readonly TaskList[]) => set.map((list) => `${list.id} ${list.name} ${list.color}`);
    const want = ["L1 Home #114B5F", "L2 L2 #D81E5B", "L4 New #114B5F"];
    expect(view(a.taskLists)).toEqual(want);
    expect(view(b.taskLists)).toEqual(want);
    expect(view(shared.json(listsKey) as TaskList[])).toEqual(want);
  });
});

describe("mergeOtherTab", () => {
  const base = makeTask({ id: "t", text: "base", updatedAt: 10 });
  const edited = (text: string, updatedAt: number) => ({ ...base, text, updatedAt });
  // mine: this tab's record; theirs: the other tab's stored one; seen: whether this tab saw it stored.
  it.each([
    ["unchanged here: theirs", base, edited("theirs", 20), true, false, "theirs"],
    ["unchanged there: mine", edited("mine", 20), base, true, false, "mine"],
    ["both changed: the later", edited("mine", 20), edited("theirs", 30), true, false, "theirs"],
    ["both changed at once: mine", edited("mine", 30), edited("theirs", 30), true, false, "mine"],
    ["a stale copy there, older than the edit here: mine", edited("mine", 20), { ...base, updatedAt: 5 }, true, false, "mine"],
    ["same time, unchanged here: theirs", base, { ...base, text: "theirs" }, true, false, "theirs"],
    ["missing there, seen here: mine (that tab had not seen it)", base, null, true, false, "base"],
    ["missing there, new here: mine", base, null, false, false, "base"],
    ["missing there, removed there: gone", base, null, true, true, null],
    ["on both sides, removed in a tab: gone", base, edited("theirs", 20), true, true, null],
    ["gone here after it was seen, unchanged there: gone", null, base, true, false, null],
    ["gone here after it was seen, edited there since: gone", null, edited("theirs", 20), true, false, null],
    ["new there: theirs", null, base, false, false, "base"],
    ["new there but removed: gone", null, base, false, true, null],
  ] as const)("%s", (_name, mine, theirs, seen, removed, expected) => {
    const merged = mergeOtherTab(
      taskKind,
      mine ? [mine] : [],
      new Map(seen ? [["t", base]] : []),
      theirs ? [theirs] : [],
      (id) => removed && id === "t",
    );
    expect(merged.map((task) => task.text)).toEqual(expected === null ? [] : [expected]);
  });

  it("keeps a placeholder record of this tab as it is", () => {
    const hidden = { ...base, text: "[ENCRYPTED]", updatedAt: 5 };
    expect(mergeOtherTab(taskKind, [hidden], new Map([["t", base]]), [edited("theirs", 20)], () => false)).toEqual([hidden]);
  });

  it("puts the other tab's adds where it has them and never brings back a removed task", () => {
    const [one, two, three] = ["one", "two", "three"].map((id) => makeTask({ id, text: id }));
    const added = makeTask({ id: "added", text: "added" });
    const merged = mergeOtherTab(
      taskKind,
      [one, two],
      new Map([one, two].map((t) => [t.id, t])),
      [one, added, two, { ...three, updatedAt: three.updatedAt + 5 }],
      (id) => id === "three",
    );
    expect(merged.map((task) => task.id)).toEqual(["one", "added", "two"]);
  });
});
