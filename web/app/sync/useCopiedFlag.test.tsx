import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCopiedFlag } from "./useCopiedFlag";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the copied flag", () => {
  it("lasts its time after the latest copy, and a copy after unmount schedules nothing", () => {
    const schedule = vi.fn((fn: () => void, ms: number) => {
      const timer = setTimeout(fn, ms);
      return () => clearTimeout(timer);
    });
    const { result, unmount } = renderHook(() => useCopiedFlag(2000, schedule));
    act(() => result.current[1]());
    expect(result.current[0]).toBe(true);
    act(() => vi.advanceTimersByTime(1500));
    act(() => result.current[1]());
    // The first copy's time runs out here; the second one's has not.
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current[0]).toBe(true);
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current[0]).toBe(false);

    // A copy still showing when the component goes takes its timer along.
    act(() => result.current[1]());
    expect(vi.getTimerCount()).toBe(1);
    const copy = result.current[1];
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    schedule.mockClear();
    copy();
    expect(schedule).not.toHaveBeenCalled();
  });
});
