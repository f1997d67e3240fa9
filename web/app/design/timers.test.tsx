import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditHints } from "@/app/edit-hint-demos/EditHints";
import { PulseVariants } from "@/app/pulse-variants/PulseVariants";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("design page timers", () => {
  it.each([
    ["the edit hint banner's", EditHints],
    ["the pulses'", PulseVariants],
  ])("%s timers are cancelled when the page is left", (_name, Page) => {
    const { unmount } = render(<Page />);
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("the banner comes up at 3 s and goes at 13 s", () => {
    render(<EditHints />);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByTestId("edit-hint-banner")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(10000));
    expect(screen.queryByTestId("edit-hint-banner")).toBeNull();
  });
});
