import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SaveQueue } from "./saveQueue";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("save queue", () => {
  it("keeps the newest write of each key and runs them together, in first-asked order", () => {
    const flushes: (() => void)[] = [];
    const queue = new SaveQueue((flush) => void flushes.push(flush));
    const done: string[] = [];
    queue.put("tasks", () => done.push("tasks 1"));
    queue.put("dirty", () => done.push("dirty 1"));
    queue.put("tasks", () => done.push("tasks 2"));
    expect(flushes).toHaveLength(1);
    flushes[0]();
    expect(done).toEqual(["dirty 1", "tasks 2"]);
    queue.put("tasks", () => done.push("tasks 3"));
    expect(flushes).toHaveLength(2);
    queue.flush();
    flushes[1]();
    expect(done).toEqual(["dirty 1", "tasks 2", "tasks 3"]);
  });
});
