import { JSDOM, VirtualConsole } from "jsdom";
import { describe, expect, it, vi } from "vitest";
import { linkInterceptorScript } from "./linkInterceptorScript";
import { fakeShell, Refusal, type CommandReply } from "./testing/fakeShell";

type TestWindow = JSDOM["window"] & { __Q7_SHELL__?: ReturnType<typeof fakeShell> };

// A fresh page that runs the interceptor as its body's first script.
function page(options: { shell?: Record<string, CommandReply> } = {}) {
  const dom = new JSDOM("<!DOCTYPE html><body></body>", {
    runScripts: "outside-only",
    url: "q7://localhost/",
    // Links left alone navigate, which jsdom reports as not implemented.
    virtualConsole: new VirtualConsole(),
  });
  const win = dom.window as TestWindow;
  const nativeOpen = vi.fn(() => null);
  win.open = nativeOpen as unknown as typeof win.open;
  win.console.error = () => {};
  const shell = options.shell ? fakeShell(options.shell) : undefined;
  if (shell) win.__Q7_SHELL__ = shell;
  win.eval(linkInterceptorScript);
  return { win, shell, nativeOpen };
}

function click(win: TestWindow, html: string): MouseEvent {
  win.document.body.innerHTML = html;
  const target = win.document.querySelector("[data-target]") ?? win.document.querySelector("a")!;
  const event = new win.MouseEvent("click", { bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("link interceptor: which clicks it takes", () => {
  it.each([
    { html: '<a href="https://example.com">x</a>', url: "https://example.com" },
    { html: '<a href="http://example.com/a?b">x</a>', url: "http://example.com/a?b" },
    { html: '<a href="mailto:a@example.com">x</a>', url: "mailto:a@example.com" },
    { html: '<a href="tel:+491234">x</a>', url: "tel:+491234" },
    // The nearest enclosing link counts, and a new-window target makes any link external.
    { html: '<a href="https://example.com"><span data-target>x</span></a>', url: "https://example.com" },
    { html: '<a href="help/page" target="_blank">x</a>', url: "help/page" },
  ])("takes $html", async ({ html, url }) => {
    const { win, shell, nativeOpen } = page({ shell: {} });
    const event = click(win, html);
    await flush();
    expect(event.defaultPrevented).toBe(true);
    expect(shell!.calls).toEqual([{ cmd: "open_external", args: { url } }]);
    expect(nativeOpen).not.toHaveBeenCalled();
  });

  it.each([
    // The scheme test is case-sensitive: capitals follow the web view's default.
    '<a href="HTTPS://example.com">x</a>',
    '<a href="Mailto:a@example.com">x</a>',
    '<a href="/admin">x</a>',
    '<a href="#top">x</a>',
    '<a href="file:///etc/passwd">x</a>',
    '<a>no href</a>',
    '<button data-target>not a link</button>',
  ])("leaves %s alone", async (html) => {
    const { win, shell } = page({ shell: {} });
    const event = click(win, html);
    await flush();
    expect(event.defaultPrevented).toBe(false);
    expect(shell!.calls).toEqual([]);
  });
});

describe("link interceptor: where links go", () => {
  it.each([
    ["opens it itself and cancels the default", true, false, 0],
    ["opens it itself, cancels the default and stops the click", true, true, 0],
    ["only listens", false, false, 1],
  ])("a page handler that %s still runs, and the link opens once", async (_name, takes, stops, byInterceptor) => {
    const { win, shell, nativeOpen } = page({ shell: {} });
    win.document.body.innerHTML = '<div><a href="https://example.com/task" target="_blank">x</a></div>';
    const link = win.document.querySelector("a")!;
    const opened: string[] = [];
    const pageHandler = vi.fn((event: Event) => {
      if (takes) {
        event.preventDefault();
        opened.push("page");
      }
      if (stops) event.stopPropagation();
    });
    link.addEventListener("click", pageHandler);
    // Another listener further up is not stopped by the interceptor.
    const outer = vi.fn();
    win.document.querySelector("div")!.addEventListener("click", outer);
    const event = new win.MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    await flush();
    expect(pageHandler).toHaveBeenCalledTimes(1);
    expect(outer).toHaveBeenCalledTimes(stops ? 0 : 1);
    expect(event.defaultPrevented).toBe(true);
    expect(shell!.commands()).toHaveLength(byInterceptor);
    expect(opened.length + shell!.commands().length).toBe(1);
    expect(nativeOpen).not.toHaveBeenCalled();
  });

  it("falls back to the opener through window.open when open_external fails", async () => {
    const { win, shell, nativeOpen } = page({ shell: { open_external: new Refusal("no browser") } });
    click(win, '<a href="https://example.com">x</a>');
    await flush();
    expect(shell!.commands()).toEqual(["open_external", "plugin:opener|open_url"]);
    expect(shell!.calls[1].args).toEqual({ url: "https://example.com" });
    expect(nativeOpen).not.toHaveBeenCalled();
  });

  it("outside the shell opens the link in a new window of the browser", async () => {
    const { win, nativeOpen } = page();
    const event = click(win, '<a href="https://example.com">x</a>');
    expect(event.defaultPrevented).toBe(true);
    expect(nativeOpen).toHaveBeenCalledWith("https://example.com", "_blank", "noopener,noreferrer");
  });

  it("hands window.open to the URL opener inside the shell and returns null", () => {
    const { win, shell, nativeOpen } = page({ shell: {} });
    expect(win.open("https://example.com/x", "_blank")).toBeNull();
    expect(shell!.calls).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://example.com/x" } }]);
    expect(nativeOpen).not.toHaveBeenCalled();
  });

  it("uses the shell's open when the URL opener is not granted", async () => {
    const { win, shell } = page({
      shell: { "plugin:opener|open_url": new Refusal("Command plugin:opener|open_url not allowed by ACL") },
    });
    win.open("mailto:a@example.com");
    await flush();
    expect(shell!.calls[1]).toEqual({ cmd: "plugin:shell|open", args: { path: "mailto:a@example.com" } });
  });

  it("swallows a bridge that throws", () => {
    const { win } = page();
    win.__Q7_SHELL__ = {
      ...fakeShell(),
      invoke: () => {
        throw new Error("boom");
      },
    };
    expect(() => win.open("https://example.com")).not.toThrow();
  });

  it("passes window.open through to the browser without the bridge", () => {
    const { win, nativeOpen } = page();
    win.open("https://example.com", "_blank", "noopener");
    expect(nativeOpen).toHaveBeenCalledWith("https://example.com", "_blank", "noopener");
  });
});
