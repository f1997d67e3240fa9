import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeExternalUrl, openExternalLink } from "./openExternalLink";
import { installFakeShell, Refusal, removeFakeShell } from "./testing/fakeShell";

describe("normalizeExternalUrl", () => {
  it.each([
    ["https://example.com/a", "https://example.com/a"],
    ["  HTTP://Example.com  ", "HTTP://Example.com"],
    ["mailto:someone@example.com", "mailto:someone@example.com"],
    ["TEL:+4912345", "TEL:+4912345"],
    ["www.example.com", "https://www.example.com"],
    ["WWW.example", "https://WWW.example"],
    ["example.com", "https://example.com"],
    ["docs.example.org/guide?x=1", "https://docs.example.org/guide?x=1"],
    ["my_host-1.example.io:8080/x", "https://my_host-1.example.io:8080/x"],
    // A one-letter top-level part is no domain; neither is text with blanks.
    ["example.c", "example.c"],
    ["not a link.com", "not a link.com"],
    ["ftp://files.example.com", "ftp://files.example.com"],
    ["   ", ""],
    ["", ""],
  ])("%j → %j", (input, expected) => {
    expect(normalizeExternalUrl(input)).toBe(expected);
  });
});

describe("openExternalLink", () => {
  let windowOpen: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    windowOpen = vi.fn(() => null);
    vi.stubGlobal("open", windowOpen);
  });
  afterEach(() => {
    removeFakeShell();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it.each([
    {
      name: "open_external succeeds: nothing else is tried",
      replies: {},
      sent: ["open_external"],
      windowOpened: false,
    },
    {
      name: "open_external fails: the URL opener",
      replies: { open_external: new Refusal("Failed to open URL") },
      sent: ["open_external", "plugin:opener|open_url"],
      windowOpened: false,
    },
    {
      name: "no URL opener granted: the shell's open",
      replies: {
        open_external: new Refusal("Failed to open URL"),
        "plugin:opener|open_url": new Refusal("Command plugin:opener|open_url not allowed by ACL"),
      },
      sent: ["open_external", "plugin:opener|open_url", "plugin:shell|open"],
      windowOpened: false,
    },
    {
      name: "the URL opener fails otherwise: window.open",
      replies: { open_external: new Refusal("x"), "plugin:opener|open_url": new Refusal("no handler") },
      sent: ["open_external", "plugin:opener|open_url"],
      windowOpened: true,
    },
    {
      name: "everything fails: window.open",
      replies: {
        open_external: new Refusal("x"),
        "plugin:opener|open_url": new Refusal("Command plugin:opener|open_url not found"),
        "plugin:shell|open": new Refusal("refused"),
      },
      sent: ["open_external", "plugin:opener|open_url", "plugin:shell|open"],
      windowOpened: true,
    },
  ])("$name", async ({ replies, sent, windowOpened }) => {
    const shell = installFakeShell(replies);
    await openExternalLink("example.com/docs");
    expect(shell.commands()).toEqual(sent);
    expect(shell.calls[0].args).toEqual({ url: "https://example.com/docs" });
    if (sent.includes("plugin:shell|open")) {
      expect(shell.calls[2].args).toEqual({ path: "https://example.com/docs" });
    }
    if (windowOpened) {
      expect(windowOpen).toHaveBeenCalledWith("https://example.com/docs", "_blank", "noopener,noreferrer");
    } else {
      expect(windowOpen).not.toHaveBeenCalled();
    }
  });

  it("outside the shell goes straight to window.open", async () => {
    await openExternalLink("mailto:a@example.com");
    expect(windowOpen).toHaveBeenCalledWith("mailto:a@example.com", "_blank", "noopener,noreferrer");
  });

  it.each([
    { input: "ftp://files.example.com/x", line: "[openExternalLink] Invalid protocol:" },
    { input: "javascript:alert(1)", line: "[openExternalLink] Invalid protocol:" },
    { input: "file:///etc/passwd", line: "[openExternalLink] Invalid protocol:" },
    { input: "no url here", line: "[openExternalLink] Invalid URL format:" },
  ])("refuses $input", async ({ input, line }) => {
    const shell = installFakeShell();
    await openExternalLink(input);
    expect(shell.calls).toEqual([]);
    expect(windowOpen).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledWith(line, expect.anything());
  });

  it("ignores blanks", async () => {
    const shell = installFakeShell();
    await openExternalLink("   ");
    expect(shell.calls).toEqual([]);
    expect(console.log).toHaveBeenCalledWith("[openExternalLink] Empty URL provided, ignoring");
  });

  it("never throws, even when the bridge throws synchronously", async () => {
    window.__Q7_SHELL__ = {
      invoke: () => {
        throw new Error("boom");
      },
      listen: () => Promise.resolve(() => {}),
      emit: () => Promise.resolve(),
    };
    windowOpen.mockImplementation(() => {
      throw new Error("blocked");
    });
    await expect(openExternalLink("https://example.com")).resolves.toBeUndefined();
  });
});
