import { JSDOM, VirtualConsole } from "jsdom";
import { describe, expect, it } from "vitest";
import { fakeShell } from "@/app/shell/testing/fakeShell";
import { gtagScript, plausibleScript, scriptLiteral } from "./headScripts";

type TagWindow = JSDOM["window"] & {
  dataLayer?: unknown[];
  gtag?: (...args: unknown[]) => void;
  plausible?: ((...args: unknown[]) => void) & { q?: unknown[] };
};

// Runs the two tag scripts as the head of a page at `url`, optionally with the bridge.
function headAt(url: string, withBridge: boolean) {
  const dom = new JSDOM("<!DOCTYPE html><head></head><body></body>", {
    url,
    runScripts: "outside-only",
    virtualConsole: new VirtualConsole(),
  });
  const win = dom.window as TagWindow;
  if (withBridge) win.__Q7_SHELL__ = fakeShell();
  win.eval(gtagScript("G-TEST123456", "https://tags.example"));
  win.eval(plausibleScript("tasks.example", "https://stats.example"));
  const remote = [...win.document.querySelectorAll("script[src]")].map((s) => s.getAttribute("src"));
  return { win, remote };
}

describe("page-view tags", () => {
  it("in an ordinary browser insert both remote scripts", () => {
    const { win, remote } = headAt("https://tasks.example/", false);
    expect(remote).toEqual([
      "https://tags.example/gtag/js?id=G-TEST123456",
      "https://stats.example/js/script.file-downloads.hash.outbound-links.pageview-props.revenue.tagged-events.js",
    ]);
    expect(win.document.querySelector("script[data-domain]")?.getAttribute("data-domain")).toBe("tasks.example");
  });

  it.each([
    { name: "with the bridge", url: "q7://localhost/", withBridge: true },
    { name: "on the shell's origin even without the bridge", url: "q7://localhost/", withBridge: false },
    { name: "with the bridge on any origin", url: "https://tasks.example/", withBridge: true },
  ])("inside the shell load nothing remote ($name)", ({ url, withBridge }) => {
    const { remote } = headAt(url, withBridge);
    expect(remote).toEqual([]);
  });

  it.each(["/admin", "/admin/login", "/admin/users.html", "/admin/vanity-sync-codes/", "/unauthorized"])(
    "on the admin page %s load nothing remote",
    (path) => {
      expect(headAt(`https://tasks.example${path}`, false).remote).toEqual([]);
    },
  );

  it("on a page that merely starts with the word load both", () => {
    expect(headAt("https://tasks.example/administration", false).remote).toHaveLength(2);
  });

  it.each([false, true])("define the tag functions either way (bridge: %s)", (withBridge) => {
    const { win } = headAt(withBridge ? "q7://localhost/" : "https://tasks.example/", withBridge);
    expect(win.dataLayer).toHaveLength(2);
    expect(Array.from(win.dataLayer![1] as ArrayLike<unknown>)).toEqual(["config", "G-TEST123456"]);
    win.plausible!("pageview", { props: { a: 1 } });
    expect(win.plausible!.q).toHaveLength(1);
  });

  it("keeps build settings from closing the script element", () => {
    expect(scriptLiteral("</script><script>alert(1)</script>")).not.toContain("</script");
    expect(JSON.parse(scriptLiteral('a"b</x>'))).toBe('a"b</x>');
  });
});
