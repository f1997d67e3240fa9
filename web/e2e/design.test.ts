import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { GA_TAG_HOST, PLAUSIBLE_HOST } from "../lib/siteConfig";
import { dragOnto, pageSuite } from "./harness";

const TAG_HOSTS = [new URL(GA_TAG_HOST).origin, new URL(PLAUSIBLE_HOST).origin];

const suite = pageSuite();
const { page } = suite;
const requests: string[] = [];

beforeAll(() => {
  page.on("request", (request) => {
    const url = new URL(request.url());
    // The page's own files, and the page-view tags every page of the set carries, are not the page's requests.
    if (TAG_HOSTS.includes(url.origin)) return;
    if (url.origin !== suite.url || url.pathname.startsWith("/api/")) requests.push(request.url());
  });
});
beforeEach(() => {
  requests.length = 0;
});

async function open(route: string) {
  await page.goto(`${suite.url}${route}`);
  await page.locator("h1").first().waitFor();
}

// A page of its own whose clock stands still until the test moves it.
async function withPausedClock(route: string, test: (p: Page) => Promise<void>) {
  const own = await suite.browser();
  try {
    const start = new Date("2026-03-02T09:00:00Z");
    await own.page.clock.install({ time: start });
    await own.page.clock.pauseAt(new Date(start.getTime() + 1000));
    await own.page.goto(`${suite.url}${route}`);
    await own.page.locator("h1").first().waitFor();
    await test(own.page);
  } finally {
    await own.close();
  }
}

const boxes = () => page.locator("[data-box]").allTextContents();
const mockTexts = () => page.locator("[data-mock-task]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-mock-task")));

describe("design pages in a browser", () => {
  it("shows the edit hint banner from 3 s to 13 s after loading", async () => {
    await withPausedClock("/edit-hint-demos", async (p) => {
      const banner = p.getByTestId("edit-hint-banner");
      await p.clock.runFor(2900);
      expect(await banner.count()).toBe(0);
      await p.clock.runFor(200);
      await banner.waitFor();
      expect(await banner.textContent()).toContain("Tipp:");
      await p.clock.runFor(9800);
      expect(await banner.count()).toBe(1);
      await p.clock.runFor(200);
      await banner.waitFor({ state: "detached" });
    });
  });

  it("closes the banner early with its cross, for good", async () => {
    await withPausedClock("/edit-hint-demos", async (p) => {
      await p.clock.runFor(3100);
      await p.getByRole("button", { name: "Hinweis schließen" }).click();
      await p.getByTestId("edit-hint-banner").waitFor({ state: "detached" });
      await p.clock.runFor(5000);
      expect(await p.getByTestId("edit-hint-banner").count()).toBe(0);
    });
  });

  it("stops every pulse 10 s after loading", async () => {
    await withPausedClock("/pulse-variants", async (p) => {
      const pulsing = () => p.locator("[data-pulsing]").evaluateAll((els) => els.map((e) => e.getAttribute("data-pulsing")));
      expect(await pulsing()).toEqual(["true", "true", "true"]);
      expect(await p.locator(".q7-glow-pulse, .q7-wave-pulse, .q7-rainbow-border").count()).toBe(3);
      await p.clock.runFor(9900);
      expect(await pulsing()).toEqual(["true", "true", "true"]);
      await p.clock.runFor(200);
      await expect.poll(pulsing).toEqual(["false", "false", "false"]);
      expect(await p.locator(".q7-glow-pulse, .q7-wave-pulse, .q7-rainbow-border, .q7-blink, .q7-float").count()).toBe(0);
    });
  });

  it("sorts the /test-dnd boxes by keyboard and by pointer", async () => {
    await open("/test-dnd");
    expect(await boxes()).toEqual(["Item 1", "Item 2", "Item 3"]);
    await page.locator('[data-box="Item 1"]').focus();
    for (const key of ["Space", "ArrowDown", "ArrowDown", "Space"]) {
      await page.keyboard.press(key);
      await page.waitForTimeout(150);
    }
    await expect.poll(boxes).toEqual(["Item 2", "Item 3", "Item 1"]);
    await dragOnto(page.locator('[data-box="Item 1"]'), page.locator('[data-box="Item 2"]'));
    await expect.poll(boxes).toEqual(["Item 1", "Item 2", "Item 3"]);
  });

  it("adds, duplicates and drags on /demo-improved with pinned tasks first, and forgets it all on reload", async () => {
    await open("/demo-improved");
    const initial = ["Call dentist for appointment", "Buy groceries for the week", "Finish quarterly report", "Review pull requests"];
    expect(await mockTexts()).toEqual(initial);
    const storage = await page.evaluate(() => JSON.stringify(localStorage));

    const input = page.getByPlaceholder("Add a task...");
    await input.fill("   ");
    await input.press("Enter");
    expect(await mockTexts()).toHaveLength(4);
    await input.fill("Water the plants");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    expect((await mockTexts())[1]).toBe("Water the plants");

    const row = (text: string) => page.locator(`[data-mock-task="${text}"]`);
    await row("Finish quarterly report").hover();
    await row("Finish quarterly report").getByRole("button", { name: "Task menu" }).click();
    await page.getByRole("menuitem", { name: "Duplicate" }).click();
    expect((await mockTexts()).at(-1)).toBe("Finish quarterly report (copy)");

    // Dropped onto the pinned task, an unpinned one still comes after it.
    await row("Review pull requests").hover();
    await dragOnto(row("Review pull requests").locator("[data-drag-handle]"), row("Call dentist for appointment"));
    const order = await mockTexts();
    expect(order[0]).toBe("Call dentist for appointment");
    expect(order[1]).toBe("Review pull requests");

    await page.reload();
    await page.locator("[data-mock-task]").first().waitFor();
    expect(await mockTexts()).toEqual(initial);
    expect(await page.evaluate(() => JSON.stringify(localStorage))).toBe(storage);
  });

  it("none of the six pages writes local storage or sends a request", async () => {
    for (const route of ["/demo", "/demo-improved", "/edit-hint-demos", "/pulse-variants", "/toggle-demo", "/test-dnd"]) {
      await open(route);
      await page.evaluate(() => localStorage.clear());
      requests.length = 0;
      await page.reload();
      await page.locator("h1").first().waitFor();
      await page.waitForTimeout(300);
      const switches = page.getByRole("switch");
      if ((await switches.count()) > 0) {
        await switches.nth(1).click();
        expect(await switches.nth(1).getAttribute("aria-checked")).toBe("true");
        expect(await switches.nth(2).getAttribute("aria-checked")).toBe("false");
      }
      // The theme script may note the theme; nothing else is stored.
      const keys = await page.evaluate(() => Object.keys(localStorage).filter((k) => k !== "theme"));
      expect(keys, route).toEqual([]);
      expect(requests, route).toEqual([]);
    }
  });
});
