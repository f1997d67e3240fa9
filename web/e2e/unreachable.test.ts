// A first start while the sync service is down: the page is not held by the
// sync code dialog, says why in plain words, and asks again once it is back.
import { describe, expect, it } from "vitest";
import { stopStandIn } from "./cloud";
import { pageSuite } from "./harness";
import { addTask, freshTaskPage } from "./taskPage";

const suite = pageSuite({ browser: false });

const UNREACHABLE = "The sync service can't be reached right now.";
// What a browser's network layer says; none of it may reach the page.
const RAW = /TypeError|Load failed|Failed to fetch|NetworkError|AbortError/;

describe("a first start with the sync service down", () => {
  it("says so in words, lets the user work locally, and the dialog comes back by itself once the service answers", async () => {
    const { page } = await suite.browser();
    const restart = stopStandIn();
    let restarted = false;
    try {
      await freshTaskPage(page, suite.url, { syncCode: "" });
      const dialog = page.locator('[data-sync-dialog="code"]');
      await dialog.waitFor();
      await page.locator("[data-sync-unreachable]", { hasText: UNREACHABLE }).waitFor({ timeout: 15_000 });

      // Both buttons meet the same answer, in the same words.
      await page.getByRole("button", { name: "Generate Sync Code" }).click();
      await page.getByRole("tab", { name: "Enter Code" }).click();
      await page.locator("#sync-code-input").fill("ABCD-EFGH");
      await page.keyboard.press("Enter");
      await expect.poll(() => page.getByRole("button", { name: "Link Device" }).isEnabled()).toBe(true);
      await page.locator("[data-sync-unreachable]").waitFor();
      expect(await page.locator("body").innerText()).not.toMatch(RAW);

      // The dialog lets go, and the task list behind it works.
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await addTask(page, "written while the service is down");
      expect(await page.locator("body").innerText()).not.toMatch(RAW);

      restart();
      restarted = true;
      await dialog.waitFor({ timeout: 30_000 });
      await page.getByRole("tab", { name: "Generate Code" }).click();
      expect(await page.locator("[data-sync-unreachable]").count()).toBe(0);
      await page.getByRole("button", { name: "Generate Sync Code" }).click();
      await page.locator("[data-sync-code]").waitFor({ timeout: 30_000 });
      expect(await page.evaluate(() => localStorage.getItem("syncCode"))).toMatch(/^[A-Z0-9]{4}(-[A-Z0-9]{4}){3}$/);
    } finally {
      if (!restarted) restart();
    }
  }, 150_000);
});
