import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FIRST_FRAME_KEY, FIRST_FRAME_QUIET_MS, keepFirstFrame, VIEW_ATTR } from "./firstFrame";
import { installFakeShell, removeFakeShell } from "./testing/fakeShell";

// The copy of the view follows the view once it is still, not after every change.
describe("keeping the first frame's copy", () => {
  let view: HTMLElement;
  let settles = 0;
  const stored = () => localStorage.getItem(FIRST_FRAME_KEY);
  const keep = () => keepFirstFrame(() => (settles += 1));

  beforeEach(() => {
    vi.useFakeTimers();
    installFakeShell();
    localStorage.clear();
    settles = 0;
    view = document.createElement("div");
    view.setAttribute(VIEW_ATTR, "");
    view.textContent = "first";
    document.body.append(view);
  });
  afterEach(() => {
    view.remove();
    removeFakeShell();
    vi.useRealTimers();
  });

  it("takes one copy once the changes stop, of the view as it is then", () => {
    const keeper = keep();
    for (const text of ["one", "two", "three"]) {
      view.textContent = text;
      keeper.changed();
      vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS / 2);
    }
    expect(stored()).toBeNull();
    expect(settles).toBe(0);
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(JSON.parse(stored() ?? "{}").html).toContain("three");
    expect(settles).toBe(1);
    keeper.stop();
  });

  it("takes the waiting copy at once when the window hides, and nothing when none waits", () => {
    const keeper = keep();
    document.dispatchEvent(new Event("visibilitychange"));
    keeper.changed();
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    vi.advanceTimersByTime(0);
    expect(JSON.parse(stored() ?? "{}").html).toContain("first");
    localStorage.removeItem(FIRST_FRAME_KEY);
    vi.advanceTimersByTime(2 * FIRST_FRAME_QUIET_MS);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(stored()).toBeNull();
    expect(settles).toBe(1);
    hidden.mockRestore();
    keeper.stop();
  });

  it("keeps no copy when the sync code changed since the view's last change (a code written before a reload)", () => {
    localStorage.setItem("syncCode", "AAAA1111");
    const keeper = keep();
    keeper.changed();
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(stored()).not.toBeNull();
    keeper.changed();
    localStorage.setItem("syncCode", "BBBB2222");
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(stored()).toBeNull();
    keeper.stop();
  });

  it("takes no copy when the page goes: hidden for an unload, it runs no task after", () => {
    const keeper = keep();
    keeper.changed();
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    window.dispatchEvent(new Event("pagehide"));
    expect(stored()).toBeNull();
    keeper.stop();
    vi.advanceTimersByTime(2 * FIRST_FRAME_QUIET_MS);
    expect(stored()).toBeNull();
    hidden.mockRestore();
  });

  it("takes nothing after it is stopped", () => {
    const keeper = keep();
    keeper.changed();
    keeper.stop();
    vi.advanceTimersByTime(2 * FIRST_FRAME_QUIET_MS);
    expect(stored()).toBeNull();
  });
});
