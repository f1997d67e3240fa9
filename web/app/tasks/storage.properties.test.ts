import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  applyDirtyMetadata,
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
        expect(typeof readPendingDeletions(storage, quiet)).toBe("object");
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

function isJsonArray(text: string): boolean {
  try {
    return Array.isArray(JSON.parse(text));
  } catch {
    return false;
  }
}
