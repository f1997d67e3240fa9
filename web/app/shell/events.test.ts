import { afterEach, describe, expect, it, vi } from "vitest";
import { listenShellEvent } from "./events";
import { installFakeShell, removeFakeShell } from "./testing/fakeShell";

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("listenShellEvent", () => {
  afterEach(() => removeFakeShell());

  it("delivers payloads until stopped", async () => {
    const shell = installFakeShell();
    const seen: unknown[] = [];
    const stop = listenShellEvent("reminder-completed", (e) => seen.push(e.payload));
    await flush();
    shell.fire("reminder-completed", "rem_1");
    shell.fire("reminder-fired", { id: "other" });
    stop();
    shell.fire("reminder-completed", "rem_2");
    expect(seen).toEqual(["rem_1"]);
  });

  it("a stop before the bridge answered still removes the listener", async () => {
    const shell = installFakeShell();
    const handler = vi.fn();
    listenShellEvent("window-restored", handler)();
    await flush();
    shell.fire("window-restored");
    expect(handler).not.toHaveBeenCalled();
  });

  it("outside the shell returns a harmless stop", () => {
    expect(() => listenShellEvent("window-restored", () => {})()).not.toThrow();
  });
});
