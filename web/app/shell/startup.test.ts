import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyLegacyHotkey,
  AUTOSTART_KEY,
  enableAutostartOnce,
  hideFromButton,
  installEscapeHandlers,
  legacyHotkeyText,
  resetPageLoadForTests,
  startShellIntegration,
  startWindowPlacement,
} from "./startup";
import { afterFirstShow, CONTENT_WAIT_LIMIT_MS, markContentReady } from "./firstShow";
import { installFakeShell, Refusal, removeFakeShell } from "./testing/fakeShell";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  removeFakeShell();
  resetPageLoadForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("legacy hotkey choice", () => {
  it.each([
    { stored: null, registered: undefined },
    { stored: "alt", registered: undefined },
    { stored: "ctrl", registered: "Ctrl+Space" },
    // "none" registers the empty text, which turns the global hotkey off.
    { stored: "none", registered: "" },
    { stored: "Ctrl", registered: undefined },
    { stored: "shift", registered: undefined },
    { stored: "", registered: undefined },
  ])("stored $stored registers $registered", async ({ stored, registered }) => {
    if (stored !== null) localStorage.setItem("hotkey", stored);
    const shell = installFakeShell();
    await applyLegacyHotkey();
    if (registered === undefined) {
      expect(shell.calls).toEqual([]);
    } else {
      expect(shell.calls).toEqual([{ cmd: "register_hotkey", args: { hotkey: registered } }]);
    }
    // Read, never written nor removed.
    expect(localStorage.getItem("hotkey")).toBe(stored);
  });

  it("maps only the three known values", () => {
    expect(["alt", "ctrl", "none", "x", null].map(legacyHotkeyText)).toEqual([null, "Ctrl+Space", "", null, null]);
  });

  it("logs a refused registration and goes on", async () => {
    localStorage.setItem("hotkey", "ctrl");
    installFakeShell({ register_hotkey: new Refusal("Failed to register hotkey: already registered") });
    await applyLegacyHotkey();
    expect(console.error).toHaveBeenCalledWith(
      "Failed to update hotkey:",
      "Failed to register hotkey: already registered",
    );
  });

  it("does nothing outside the shell", async () => {
    localStorage.setItem("hotkey", "ctrl");
    await expect(applyLegacyHotkey()).resolves.toBeUndefined();
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe("enableAutostartOnce", () => {
  it("enables autostart once and remembers it", async () => {
    const shell = installFakeShell();
    await enableAutostartOnce();
    await enableAutostartOnce();
    expect(shell.commands()).toEqual(["plugin:autostart|enable"]);
    expect(localStorage.getItem(AUTOSTART_KEY)).toBe("true");
  });

  it.each(["true", "false", "0", " "])("any non-empty stored value (%j) counts as done", async (value) => {
    localStorage.setItem(AUTOSTART_KEY, value);
    const shell = installFakeShell();
    await enableAutostartOnce();
    expect(shell.calls).toEqual([]);
    expect(localStorage.getItem(AUTOSTART_KEY)).toBe(value);
  });

  it("an empty stored value counts as not done", async () => {
    localStorage.setItem(AUTOSTART_KEY, "");
    const shell = installFakeShell();
    await enableAutostartOnce();
    expect(shell.commands()).toEqual(["plugin:autostart|enable"]);
  });

  it("leaves the key absent when enabling fails, so the next load tries again", async () => {
    installFakeShell({ "plugin:autostart|enable": new Refusal("cannot write entry") });
    await enableAutostartOnce();
    expect(localStorage.getItem(AUTOSTART_KEY)).toBeNull();
    expect(console.error).toHaveBeenCalledWith("[AUTOSTART] Failed to enable autostart:", "cannot write entry");
  });
});

describe("Esc and the hide button", () => {
  it("minimises, then hides, and cancels the key's default action", () => {
    const shell = installFakeShell();
    const remove = installEscapeHandlers();
    const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    window.dispatchEvent(event);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    remove();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(event.defaultPrevented).toBe(true);
    expect(shell.commands()).toEqual(["plugin:window|minimize", "plugin:window|hide"]);
  });

  it("leaves the window alone when a layer of the page took the Esc", () => {
    const shell = installFakeShell();
    const remove = installEscapeHandlers();
    const layer = (event: KeyboardEvent) => event.preventDefault();
    document.addEventListener("keydown", layer);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true, bubbles: true }));
    document.removeEventListener("keydown", layer);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true, bubbles: true }));
    remove();
    expect(shell.commands()).toEqual(["plugin:window|minimize", "plugin:window|hide"]);
  });

  it("outside the shell only logs the failed hide", async () => {
    const remove = installEscapeHandlers();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    remove();
    await flush();
    expect(console.error).toHaveBeenCalledWith("ESC hide error:", expect.any(String));
    expect(console.error).not.toHaveBeenCalledWith("Failed to minimize with ESC:", expect.anything());
  });

  it("the button hides the window and logs a failure", async () => {
    const shell = installFakeShell({ "plugin:window|hide": new Refusal("no window") });
    hideFromButton();
    await flush();
    expect(shell.commands()).toEqual(["plugin:window|hide"]);
    expect(console.error).toHaveBeenCalledWith("Failed to hide with button:", "no window");
  });
});

describe("startShellIntegration", () => {
  it("places the window at once, autostart after 1 s, the legacy hotkey after 2 s", async () => {
    vi.useFakeTimers();
    localStorage.setItem("hotkey", "ctrl");
    const shell = installFakeShell({
      "plugin:window|primary_monitor": {
        name: "m",
        position: { x: 0, y: 0 },
        size: { width: 1920, height: 1080 },
        scaleFactor: 1,
      },
      "plugin:window|outer_size": { width: 520, height: 740 },
    });
    const stop = startShellIntegration();
    markContentReady();
    await vi.dynamicImportSettled();
    await vi.advanceTimersByTimeAsync(999);
    expect(shell.commands()).not.toContain("plugin:autostart|enable");
    expect(shell.commands()).toContain("plugin:window|set_focus");
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.commands()).toContain("plugin:autostart|enable");
    expect(shell.commands()).not.toContain("register_hotkey");
    await vi.advanceTimersByTimeAsync(1000);
    expect(shell.commands()).toContain("register_hotkey");
    stop();
  });

  it("a page torn down early runs neither delayed step", async () => {
    vi.useFakeTimers();
    localStorage.setItem("hotkey", "ctrl");
    const shell = installFakeShell({ "plugin:window|primary_monitor": null });
    startShellIntegration()();
    await vi.advanceTimersByTimeAsync(3000);
    expect(shell.commands()).not.toContain("plugin:autostart|enable");
    expect(shell.commands()).not.toContain("register_hotkey");
  });

  it("outside the shell starts nothing but the Esc handlers", async () => {
    vi.useFakeTimers();
    const stop = startShellIntegration();
    await vi.advanceTimersByTimeAsync(3000);
    expect(localStorage.getItem(AUTOSTART_KEY)).toBeNull();
    stop();
  });
});

describe("the window at a page load", () => {
  const placed = () =>
    installFakeShell({
      "plugin:window|primary_monitor": { name: "m", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 },
      "plugin:window|outer_size": { width: 520, height: 740 },
    });

  it("is placed at once, shown when the stored tasks are on screen, and only then starts the deferred work", async () => {
    vi.useFakeTimers();
    const shell = placed();
    const deferred = vi.fn();
    void startWindowPlacement();
    afterFirstShow(deferred);
    await vi.advanceTimersByTimeAsync(500);
    expect(shell.commands()).toEqual([
      "plugin:window|primary_monitor",
      "plugin:window|outer_size",
      "plugin:window|set_position",
    ]);
    expect(deferred).not.toHaveBeenCalled();
    markContentReady();
    // Sent from inside the commit that shows the tasks, before the rest of its work.
    expect(shell.commands()[3]).toBe("plugin:window|show");
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.commands().slice(3)).toEqual(["plugin:window|show", "plugin:window|set_focus"]);
    expect(deferred).not.toHaveBeenCalled(); // waits for the first frame
    await vi.advanceTimersByTimeAsync(200);
    expect(deferred).toHaveBeenCalledTimes(1);
  });

  it("starts once per page load, whoever asks first", async () => {
    vi.useFakeTimers();
    const shell = placed();
    void startWindowPlacement();
    const stop = startShellIntegration();
    markContentReady();
    await vi.advanceTimersByTimeAsync(100);
    expect(shell.commands().filter((cmd) => cmd === "plugin:window|show")).toHaveLength(1);
    stop();
  });

  it("still shows when the page never reports its tasks, and when placing fails", async () => {
    vi.useFakeTimers();
    const shell = installFakeShell({ "plugin:window|primary_monitor": new Refusal("no monitors") });
    const deferred = vi.fn();
    void startWindowPlacement();
    afterFirstShow(deferred);
    await vi.advanceTimersByTimeAsync(CONTENT_WAIT_LIMIT_MS - 1);
    expect(shell.commands()).not.toContain("plugin:window|show");
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.commands()).toContain("plugin:window|show");
    expect(console.error).toHaveBeenCalledWith("[WindowPosition] Error positioning window:", "no monitors");
    await vi.advanceTimersByTimeAsync(200);
    expect(deferred).toHaveBeenCalledTimes(1);
  });

  it("deferred work cancelled before the window shows never runs; outside the shell it runs at once", async () => {
    vi.useFakeTimers();
    placed();
    void startWindowPlacement();
    const cancelled = vi.fn();
    afterFirstShow(cancelled)();
    markContentReady();
    await vi.advanceTimersByTimeAsync(500);
    expect(cancelled).not.toHaveBeenCalled();

    removeFakeShell();
    resetPageLoadForTests();
    const atOnce = vi.fn();
    void startWindowPlacement();
    afterFirstShow(atOnce);
    expect(atOnce).toHaveBeenCalledTimes(1);
  });
});
