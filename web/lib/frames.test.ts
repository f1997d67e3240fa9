import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FRAME_FALLBACK_MS, IDLE_TIMEOUT_MS, afterPaint } from "./frames";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("after the frame", () => {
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
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    expect(painted).toHaveBeenCalledTimes(1);

    const hidden = vi.fn();
    afterPaint(hidden);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS - 1);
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
    expect(idles[0].timeout).toBe(IDLE_TIMEOUT_MS);
    // Once a frame came, the hidden-window fallback does not cut the wait short.
    vi.advanceTimersByTime(FRAME_FALLBACK_MS * 2);
    expect(saved).not.toHaveBeenCalled();
    idles[0].callback();
    expect(saved).toHaveBeenCalledTimes(1);
    idles[0].callback();
    expect(saved).toHaveBeenCalledTimes(1);

    const hidden = vi.fn();
    afterPaint(hidden);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    expect(hidden).toHaveBeenCalledTimes(1);
  });
});
