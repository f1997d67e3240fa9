// The first frame from the page's last state, with a stand-in bridge (Chromium
// is no shell): the copy stands over the page until the live rows arrive, goes
// in that commit, leaves hydration alone, keeps the keys typed over it, and any
// doubt about it means a start as without one.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pageSuite } from "./harness";
import { storedViewFingerprint } from "../app/shell/firstFrame";
import { freshTaskPage } from "./taskPage";

const KEY = "q7FirstFrame";

// The bridge records its calls (with their time); the observer what became of the copy.
const FAKE_SHELL = `
  window.__calls = [];
  window.__Q7_SHELL__ = {
    invoke(cmd, args) {
      window.__calls.push({ cmd, at: performance.now() });
      if (cmd === "plugin:window|primary_monitor") return Promise.resolve({ name: "m", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 });
      if (cmd === "plugin:window|outer_size") return Promise.resolve({ width: 420, height: 720 });
      return Promise.resolve(null);
    },
    listen() { return Promise.resolve(() => {}); },
    emit() { return Promise.resolve(); },
  };
  window.__frame = { seen: false, html: "", liveRowsWhenGone: -1 };
  new MutationObserver(() => {
    const frame = document.querySelector("q7-first-frame");
    if (frame && !window.__frame.seen) {
      window.__frame.seen = true;
      window.__frame.html = frame.innerHTML;
      window.__frame.hidden = frame.getAttribute("aria-hidden") + "/" + frame.inert;
    }
    if (!frame && window.__frame.seen && window.__frame.liveRowsWhenGone < 0)
      window.__frame.liveRowsWhenGone = document.querySelectorAll("[data-q7-view] [data-task-id]").length;
    if (!window.__serverRoot) window.__serverRoot = document.querySelector("body > [data-q7-view]");
  }).observe(document, { childList: true, subtree: true });
`;

interface FrameSeen {
  seen: boolean;
  html: string;
  hidden: string;
  liveRowsWhenGone: number;
  sameRoot: boolean;
  showAt: number | null;
  committedAt: number | null;
  pwned: unknown;
  calls: string[];
}

const suite = pageSuite({ browser: false });

const task = (n: number) => ({
  id: `task_176584320000${n}_abcdefghi`,
  text: `Stored task ${n}`,
  createdAt: n,
  updatedAt: n,
  textUpdatedAt: n,
  isPinned: false,
  sort_order: n,
  isDirty: false,
});

async function shellPage(shell = true): Promise<{ page: Page; console: string[] }> {
  const { session, page, console: lines } = await suite.browser();
  if (shell) await session.context.addInitScript(FAKE_SHELL);
  const code = `F${Math.random().toString(36).slice(2, 9).toUpperCase()}`.padEnd(8, "X");
  await freshTaskPage(page, suite.url, { syncCode: code, [`tasks_${code}`]: JSON.stringify([task(1), task(2)]) });
  await page.locator("[data-task-text]", { hasText: "Stored task 2" }).waitFor();
  return { page, console: lines };
}

const storedCopy = (page: Page) => page.evaluate((key) => localStorage.getItem(key), KEY);

/**
 * The copy of the view as storage holds it now: a copy taken before the start-up
 * sync's writes (slow on a loaded machine) no longer matches what storage holds,
 * and the next start rightly refuses it.
 */
async function copyWritten(page: Page): Promise<string> {
  const current = () =>
    page.evaluate(([key, fingerprintSource]) => {
      const raw = localStorage.getItem(key);
      if (!raw || !raw.includes("Stored task 2")) return null;
      const fingerprint = (0, eval)(`(${fingerprintSource})`) as (storage: Storage) => string;
      return (JSON.parse(raw) as { fp?: string }).fp === fingerprint(localStorage) ? raw : null;
    }, [KEY, String(storedViewFingerprint)]);
  await expect.poll(current, { timeout: 20_000 }).not.toBeNull();
  return (await current()) as string;
}

async function seen(page: Page): Promise<FrameSeen> {
  await page.locator("[data-q7-view] [data-task-text]", { hasText: "Stored task 2" }).waitFor();
  return page.evaluate(() => {
    const w = window as unknown as {
      __frame: FrameSeen;
      __serverRoot: Element | null;
      __calls: { cmd: string; at: number }[];
      __pwned?: unknown;
    };
    const show = w.__calls.find((c) => c.cmd === "plugin:window|show");
    const committed = performance.getEntriesByName("q7:tasks-committed")[0];
    return {
      ...w.__frame,
      sameRoot: w.__serverRoot !== null && w.__serverRoot === document.querySelector("body > [data-q7-view]"),
      showAt: show ? show.at : null,
      committedAt: committed ? committed.startTime : null,
      pwned: w.__pwned,
      calls: w.__calls.map((c) => c.cmd),
    };
  });
}

// After the page's own write at unload, which would put a good copy in place.
const storeAtUnload = (page: Page, text: string) =>
  page.evaluate(
    ([key, value]) => {
      const put = () => localStorage.setItem(key, value);
      window.addEventListener("pagehide", put);
      document.addEventListener("visibilitychange", put);
    },
    [KEY, text],
  );

const hydrationTrouble = (lines: string[]) => lines.filter((l) => /hydrat|#418|#423|#425/i.test(l));

describe("the first frame from the page's last state", () => {
  it("shows the stored tasks at once, gives way to the live rows in their commit, and hydration keeps the server markup", async () => {
    const { page, console: lines } = await shellPage();
    await copyWritten(page);
    await page.reload();
    const frame = await seen(page);
    expect(frame.seen).toBe(true);
    expect(frame.hidden).toBe("true/true");
    expect(frame.html).toContain("Stored task 1");
    expect(frame.html).toContain("Stored task 2");
    // Gone in the commit that drew the live rows: never a frame without them.
    expect(frame.liveRowsWhenGone).toBe(2);
    // The window was asked to show before the framework committed the tasks,
    // where it stood last time, without waiting for the bridge's answers.
    expect(frame.calls.slice(0, 2)).toEqual(["plugin:window|set_position", "plugin:window|show"]);
    expect(frame.showAt).not.toBeNull();
    expect(frame.showAt!).toBeLessThan(frame.committedAt!);
    expect(frame.sameRoot).toBe(true);
    expect(hydrationTrouble(lines)).toEqual([]);
    expect(await page.locator("q7-first-frame").count()).toBe(0);
    // The page finds its own input, not the copy's.
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.hasAttribute("data-task-input") ?? false))
      .toBe(true);
  });

  it("strips script, handlers and javascript: links from a hostile copy", async () => {
    const { page } = await shellPage();
    const copy = JSON.parse(await copyWritten(page));
    copy.html =
      `<div data-q7-view=""><script>window.__pwned = 1</script><img src="/x.png" onerror="window.__pwned = 2">` +
      `<a href=" javascript:window.__pwned=3" id="task-input">link</a><svg><animate attributeName="href" to="javascript:1"/></svg>` +
      `<iframe srcdoc="<script>parent.__pwned=4</script>"></iframe><div data-task-id="x" data-task-text="">Stored task 2 hostile</div></div>`;
    await storeAtUnload(page, JSON.stringify(copy));
    await page.reload();
    const frame = await seen(page);
    expect(frame.seen).toBe(true);
    expect(frame.html).toContain("Stored task 2 hostile");
    expect(frame.html).not.toMatch(/<script|onerror|javascript:|<iframe|<animate|id="task-input"|data-q7-view/i);
    expect(frame.pwned).toBeUndefined();
  });

  it("uses no copy it has any doubt about, and starts as without one", async () => {
    const { page, console: lines } = await shellPage();
    const good = await copyWritten(page);
    const cases: [string, (copy: Record<string, unknown>) => string, (() => Promise<void>)?][] = [
      ["another format version", (c) => JSON.stringify({ ...c, v: 99 })],
      ["another view size", (c) => JSON.stringify({ ...c, w: (c.w as number) + 1 })],
      ["another theme", (c) => JSON.stringify({ ...c, dark: true })],
      ["markup too large", (c) => JSON.stringify({ ...c, html: `<div>${"x".repeat(400_000)}</div>` })],
      ["not JSON", () => "{not json"],
      ["tasks changed since", (c) => JSON.stringify(c), async () => {
        await page.evaluate(() => {
          const code = localStorage.getItem("syncCode");
          const key = `tasks_${code}`;
          const tasks = JSON.parse(localStorage.getItem(key)!);
          tasks[0].text = "Stored task 1 edited elsewhere";
          localStorage.setItem(key, JSON.stringify(tasks));
        });
      }],
    ];
    for (const [name, make, before] of cases) {
      const text = make(JSON.parse(good));
      await storeAtUnload(page, text);
      if (before) await before();
      await page.reload();
      const frame = await seen(page);
      expect(frame.seen, name).toBe(false);
      // As without a copy: the window shows once the tasks are committed.
      expect(frame.showAt, name).toBeGreaterThanOrEqual(frame.committedAt!);
    }
    expect(hydrationTrouble(lines)).toEqual([]);
  });

  it("gives the keys typed over the copy to the task input", async () => {
    const { page } = await shellPage();
    await copyWritten(page);
    // The framework's scripts come late, so the copy is up while the keys are typed.
    await page.route("**/_next/static/chunks/**", async (route) => {
      await new Promise((r) => setTimeout(r, 1500));
      // A request the page no longer waits for (a reload, the test closing) is gone already.
      await route.continue().catch(() => {});
    });
    await page.reload({ waitUntil: "commit" });
    await page.locator("q7-first-frame").waitFor({ state: "attached" });
    await page.keyboard.type("milkk");
    await page.keyboard.press("Backspace");
    expect(await page.locator("q7-first-frame").count()).toBe(1);
    await page.unroute("**/_next/static/chunks/**");
    await expect.poll(() => page.locator("input[data-task-input]").inputValue(), { timeout: 10_000 }).toBe("milk");
    expect(await page.locator("q7-first-frame").count()).toBe(0);
  });

  it("does nothing in a browser tab", async () => {
    const { page } = await shellPage(false);
    await page.locator("input[data-task-input]").fill("typed");
    await page.waitForTimeout(600);
    expect(await storedCopy(page)).toBeNull();
    await page.reload();
    await page.locator("[data-task-text]", { hasText: "Stored task 2" }).waitFor();
    expect(await page.locator("q7-first-frame").count()).toBe(0);
  });
});
