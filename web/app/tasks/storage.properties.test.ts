import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  applyDirtyMetadata,
  copyStoredTask,
  DELETED_CACHE_KEY,
  DIRTY_METADATA_KEY,
  loadDeletedTasksCache,
  loadTaskListsFromStorage,
  loadTasksFromStorage,
  normalizeStoredList,
  normalizeStoredTask,
  readPendingDeletions,
  saveTasksToStorage,
  tasksKey,
} from "./storage";
import type { Logger, Task } from "./types";

// Properties of the readers of stored values: whatever local storage holds, they
// answer without throwing, and what the page wrote reads back equal.

const quiet: Logger = { log: () => {}, warn: () => {}, error: () => {} };

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

// Stored texts as they come: JSON of anything, task-like records with wrong
// types, and plain garbage.
const taskLike = fc.record(
  {
    id: fc.oneof(fc.string(), fc.integer(), fc.constant(null)),
    text: fc.oneof(fc.string(), fc.integer(), fc.constant("[ENCRYPTED]")),
    createdAt: fc.oneof(fc.integer(), fc.string(), fc.double()),
    updatedAt: fc.oneof(fc.integer(), fc.string()),
    isPinned: fc.oneof(fc.boolean(), fc.string()),
    pinOrder: fc.oneof(fc.integer(), fc.string(), fc.constant(null)),
    sort_order: fc.oneof(fc.integer(), fc.string(), fc.double()),
    list_id: fc.oneof(fc.string(), fc.constant(null), fc.integer()),
    deletedAt: fc.oneof(fc.integer(), fc.string()),
    isDirty: fc.oneof(fc.boolean(), fc.string()),
  },
  { requiredKeys: [] },
);
const storedText = fc.oneof(
  fc.json(),
  fc.array(fc.oneof(taskLike, fc.jsonValue())).map((items) => JSON.stringify(items)),
  fc.record({ tasks: fc.array(taskLike) }).map((v) => JSON.stringify(v)),
  fc.string(),
);

const validTask: fc.Arbitrary<Task> = fc.record({
  id: fc.string({ minLength: 1 }),
  text: fc.string().filter((t) => t !== "[ENCRYPTED]"),
  createdAt: fc.integer({ min: 0, max: 4_102_444_800_000 }),
  updatedAt: fc.integer({ min: 0, max: 4_102_444_800_000 }),
  textUpdatedAt: fc.integer({ min: 0, max: 4_102_444_800_000 }),
  isPinned: fc.boolean(),
  pinOrder: fc.integer({ min: 0, max: 1000 }),
  sort_order: fc.integer(),
  list_id: fc.oneof(fc.uuid(), fc.constant(null)),
  isDirty: fc.boolean(),
});

describe("stored-value readers", () => {
  it("read any stored tasks, lists, dirty marks, deleted cache and pending deletions without throwing", () => {
    fc.assert(
      fc.property(storedText, storedText, storedText, (tasksText, marksText, cacheText) => {
        const storage = memoryStorage({
          [tasksKey(null)]: tasksText,
          taskLists: tasksText,
          [DIRTY_METADATA_KEY]: marksText,
          [DELETED_CACHE_KEY]: cacheText,
          pendingTaskDeletions: marksText,
        });
        const tasks = loadTasksFromStorage({ storage, syncCode: null, log: quiet });
        expect(Array.isArray(tasks)).toBe(true);
        for (const task of tasks) {
          expect(typeof task.id).toBe("string");
          expect(task.id).not.toBe("");
          expect(typeof task.text).toBe("string");
          expect(task.text).not.toBe("[ENCRYPTED]");
        }
        expect(Array.isArray(loadTaskListsFromStorage({ storage, syncCode: null, log: quiet }))).toBe(true);
        expect(Array.isArray(loadDeletedTasksCache(storage, Date.now(), quiet))).toBe(true);
        expect(typeof readPendingDeletions(storage, quiet, null)).toBe("object");
        expect(Array.isArray(applyDirtyMetadata(storage, tasks, quiet))).toBe(true);
      }),
      { numRuns: 400 },
    );
  });

  it("never loses an unreadable stored value: it is kept aside before anything overwrites it", () => {
    fc.assert(
      fc.property(fc.string(), (garbage) => {
        fc.pre(!isJsonArray(garbage));
        const storage = memoryStorage({ [tasksKey(null)]: garbage });
        loadTasksFromStorage({ storage, syncCode: null, log: quiet });
        const kept = storage.items.get(`${tasksKey(null)}_unreadable`);
        const stillThere = storage.items.get(tasksKey(null));
        expect(kept === garbage || stillThere === garbage).toBe(true);
      }),
    );
  });

  it("reads back exactly the tasks it saved", () => {
    fc.assert(
      fc.property(fc.uniqueArray(validTask, { selector: (t) => t.id, maxLength: 20 }), (tasks) => {
        const storage = memoryStorage();
        saveTasksToStorage(tasks, { storage, syncCode: "CODE", recentlyDeletedIds: new Set(), log: quiet });
        const back = loadTasksFromStorage({ storage, syncCode: "CODE", log: quiet });
        expect(back.map(({ isDirty: _dirty, ...rest }) => rest)).toEqual(tasks.map(({ isDirty: _dirty, ...rest }) => rest));
      }),
      { numRuns: 200 },
    );
  });

  it("normalises any record to a task or null, and a normalised task is a fixed point", () => {
    fc.assert(
      fc.property(fc.oneof(taskLike, fc.jsonValue()), (generated) => {
        // Stored values come out of JSON text.
        const raw: unknown = JSON.parse(JSON.stringify(generated) ?? "null");
        const task = normalizeStoredTask(raw);
        if (task === null) return;
        expect(normalizeStoredTask(JSON.parse(JSON.stringify(task)))).toEqual(task);
        const list = normalizeStoredList(raw, 0);
        if (list) expect(normalizeStoredList(JSON.parse(JSON.stringify(list)), 0)).toEqual(list);
      }),
      { numRuns: 500 },
    );
  });
});

// Records mostly in the page's own shape, each member now and then in an older
// spelling, of another type, null, -0 or missing: the edges of the shape check.
const maybe = <T>(good: fc.Arbitrary<T>, ...odd: fc.Arbitrary<unknown>[]) =>
  fc.oneof({ weight: 6, arbitrary: good }, ...odd.map((arbitrary) => ({ weight: 1, arbitrary })));
const nearlyStored = fc.record(
  {
    id: maybe(fc.string({ minLength: 1 }), fc.constant(""), fc.integer()),
    text: maybe(fc.string(), fc.integer()),
    createdAt: maybe(fc.integer(), fc.constant("1700000000000"), fc.constant(null)),
    created_at: fc.constant("2024-01-01T00:00:00Z"),
    updatedAt: maybe(fc.integer(), fc.constant("2024-01-01T00:00:00Z"), fc.constant(null)),
    updated_at: fc.constant("2024-02-01T00:00:00Z"),
    textUpdatedAt: maybe(fc.integer(), fc.constant("12"), fc.constant(null)),
    isPinned: maybe(fc.boolean(), fc.constant("true"), fc.constant(null)),
    is_pinned: fc.boolean(),
    pinOrder: maybe(fc.integer(), fc.constant(-0), fc.constant(null), fc.constant("3")),
    pin_order: fc.integer(),
    sort_order: maybe(fc.integer(), fc.constant(-0), fc.constant("4"), fc.constant(null)),
    isDirty: maybe(fc.boolean(), fc.constant("true"), fc.constant(null)),
    list_id: maybe(fc.oneof(fc.uuid(), fc.constant(null)), fc.integer()),
    deletedAt: maybe(fc.integer(), fc.constant("2024-03-01T00:00:00Z"), fc.constant(null)),
    lastSyncedAt: maybe(fc.integer(), fc.constant("5"), fc.constant(null)),
    extra: fc.jsonValue(),
    missing: fc.constant(undefined),
  },
  {
    requiredKeys: ["id", "text", "createdAt", "updatedAt", "textUpdatedAt", "isPinned", "sort_order", "isDirty"],
  },
);

describe("stored records kept as they are", () => {
  it("keep a record only where the lenient reading would give the same members", () => {
    let kept = 0;
    fc.assert(
      fc.property(fc.oneof(nearlyStored, taskLike), (generated) => {
        // Not through JSON: a record handed over in memory may hold -0, NaN or undefined.
        const raw: unknown = generated;
        const task = normalizeStoredTask(raw);
        expect(task).toEqual(copyStoredTask(raw));
        if (task === raw) kept += 1;
      }),
      { numRuns: 2000 },
    );
    // The shape check must not turn every record away either.
    expect(kept).toBeGreaterThan(0);
  });
});

function isJsonArray(text: string): boolean {
  try {
    return Array.isArray(JSON.parse(text));
  } catch {
    return false;
  }
}
