import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, Refusal, removeFakeShell } from "./testing/fakeShell";
import { positionWindowRightThird, rightThirdPosition } from "./windowPosition";

const monitor = (width: number, height: number) => ({
  name: "primary",
  position: { x: 0, y: 0 },
  size: { width, height },
  scaleFactor: 1,
});

describe("rightThirdPosition", () => {
  it.each([
    { screen: [1920, 1080], win: [520, 740], expected: { x: 1020, y: 170 } },
    { screen: [1366, 768], win: [520, 740], expected: { x: 650, y: 14 } },
    // x = min(273, 240): the 40 px right margin wins; the window is taller than the screen.
    { screen: [800, 600], win: [520, 740], expected: { x: 240, y: 0 } },
    // Wider than W − 40: the right margin beats the left edge, x goes negative.
    { screen: [800, 600], win: [780, 400], expected: { x: -20, y: 100 } },
    // HiDPI: all physical pixels, 2x of a 1920x1080 desktop with a 520x740 window.
    { screen: [3840, 2160], win: [1040, 1480], expected: { x: 2040, y: 340 } },
  ])("$screen with window $win → $expected", ({ screen, win, expected }) => {
    expect(
      rightThirdPosition({ width: screen[0], height: screen[1] }, { width: win[0], height: win[1] }),
    ).toEqual(expected);
  });
});

describe("positionWindowRightThird", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    removeFakeShell();
    vi.restoreAllMocks();
  });

  it("places, then shows, then focuses the window", async () => {
    const shell = installFakeShell({
      "plugin:window|primary_monitor": monitor(1920, 1080),
      "plugin:window|outer_size": { width: 520, height: 740 },
    });
    await positionWindowRightThird();
    expect(shell.commands()).toEqual([
      "plugin:window|primary_monitor",
      "plugin:window|outer_size",
      "plugin:window|set_position",
      "plugin:window|show",
      "plugin:window|set_focus",
    ]);
    expect(shell.calls[2].args).toEqual({ x: 1020, y: 170 });
    // The shell keeps a window the user toggled meanwhile as it is: it must know
    // these two are the load's own.
    expect(shell.calls[3].args).toEqual({ pageLoad: true });
    expect(shell.calls[4].args).toEqual({ pageLoad: true });
  });

  it("without a monitor centres and shows the window without focusing it", async () => {
    const shell = installFakeShell({ "plugin:window|primary_monitor": null });
    await positionWindowRightThird();
    expect(shell.commands()).toEqual([
      "plugin:window|primary_monitor",
      "plugin:window|outer_size",
      "plugin:window|center",
      "plugin:window|show",
    ]);
    expect(console.log).toHaveBeenCalledWith("[WindowPosition] No monitor info available, centering window");
  });

  it("still shows the window when placing it fails", async () => {
    const shell = installFakeShell({
      "plugin:window|primary_monitor": monitor(1920, 1080),
      "plugin:window|outer_size": new Refusal("no size"),
    });
    await positionWindowRightThird();
    expect(shell.commands()).toEqual([
      "plugin:window|primary_monitor",
      "plugin:window|outer_size",
      "plugin:window|show",
    ]);
    expect(console.error).toHaveBeenCalledWith("[WindowPosition] Error positioning window:", "no size");
  });

  it("logs the failed fallback when even showing fails", async () => {
    installFakeShell({
      "plugin:window|primary_monitor": new Refusal("no monitors"),
      "plugin:window|show": new Refusal("gone"),
    });
    await positionWindowRightThird();
    expect(console.error).toHaveBeenCalledWith("[WindowPosition] Fallback failed:", "gone");
  });

  it("does nothing outside the shell", async () => {
    await expect(positionWindowRightThird()).resolves.toBeUndefined();
    expect(console.error).not.toHaveBeenCalled();
  });
});
