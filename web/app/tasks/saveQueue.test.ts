import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAVE_FALLBACK_MS, SAVE_IDLE_TIMEOUT_MS, SaveQueue, afterPaint } from "./saveQueue";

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

  it("afterPaint runs after the animation frame's task, or after the fallback when no frame comes", () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    const painted = vi.fn();
    afterPaint(painted);
    expect(painted).not.toHaveBeenCalled();
    frames[0](0);
    expect(painted).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(painted).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(SAVE_FALLBACK_MS);
    expect(painted).toHaveBeenCalledTimes(1);

    const hidden = vi.fn();
    afterPaint(hidden);
    vi.advanceTimersByTime(SAVE_FALLBACK_MS - 1);
    expect(hidden).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(hidden).toHaveBeenCalledTimes(1);
  });

  it("afterPaint waits past the frame for an idle moment where the engine offers one", () => {
    const frames: FrameRequestCallback[] = [];
    const idles: { callback: () => void; timeout: number }[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("requestIdleCallback", (callback: () => void, options: { timeout: number }) =>
      idles.push({ callback, timeout: options.timeout }),
    );
    const saved = vi.fn();
    afterPaint(saved);
    frames[0](0);
    vi.advanceTimersByTime(0);
    expect(idles).toHaveLength(1);
    expect(idles[0].timeout).toBe(SAVE_IDLE_TIMEOUT_MS);
    // Once a frame came, the hidden-window fallback does not cut the wait short.
    vi.advanceTimersByTime(SAVE_FALLBACK_MS * 2);
    expect(saved).not.toHaveBeenCalled();
    idles[0].callback();
    expect(saved).toHaveBeenCalledTimes(1);
    idles[0].callback();
    expect(saved).toHaveBeenCalledTimes(1);

    const hidden = vi.fn();
    afterPaint(hidden);
    vi.advanceTimersByTime(SAVE_FALLBACK_MS);
    expect(hidden).toHaveBeenCalledTimes(1);
  });
});
