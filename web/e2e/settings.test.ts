import { describe, expect, it } from "vitest";
import { cloudQuery, sqlLiteral } from "./cloud";
import { pageSuite } from "./harness";
import { addTask as addTaskOn, freshTaskPage, testSyncCode } from "./taskPage";

const suite = pageSuite();
const { page } = suite;

const freshPage = (settings: Record<string, string> = {}) => freshTaskPage(page, suite.url, settings);
const addTask = (text: string) => addTaskOn(page, text);

async function openMenu() {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.locator("[data-settings-menu]").waitFor();
}

const menuItem = (name: string | RegExp) => page.getByRole("menuitem", { name });
const rootClass = () => page.evaluate(() => document.documentElement.className);
const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k), key);

describe("settings menu in the browser", () => {
  it("first load stores the view switches and shows the defaults", async () => {
    await freshPage();
    expect(await stored("groupByList")).toBe("true");
    expect(await stored("showEmptyLists")).toBe("true");
    expect(await rootClass()).toContain("font-size-medium");
    await openMenu();
    const texts = await page.getByRole("menuitem").allTextContents();
    expect(texts.slice(0, 7)).toEqual([
      "System Theme",
      "Font Size: Medium",
      "Disable Undo",
      "Hide List View",
      "Hide Empty Lists",
      "Hide Task Box",
      "Go Offline",
    ]);
    // Outside the shell: no stay-on-top or notifications rows.
    expect(texts).not.toContain("Not on Top");
    expect(texts.some((t) => t.includes("Notifications"))).toBe(false);
    await page.keyboard.press("Escape");
  });

  it("theme, font size and task box: the page follows at once and the menu stays open", async () => {
    await freshPage({ theme: "light" });
    await openMenu();
    await menuItem(/Theme$/).click();
    await expect.poll(rootClass).toContain("dark");
    expect(await stored("theme")).toBe("dark");
    const baseSize = () => page.evaluate(() => getComputedStyle(document.documentElement).fontSize);
    expect(await baseSize()).toBe("16px");
    await menuItem(/Font Size/).click();
    expect(await baseSize()).toBe("18px");
    await menuItem(/Font Size/).click();
    expect(await baseSize()).toBe("14px");
    expect(await stored("fontSize")).toBe("small");
    await menuItem("Hide Task Box").click();
    await expect.poll(() => page.locator("input[data-task-input]").isVisible()).toBe(false);
    await menuItem("Show Task Box").click();
    await expect.poll(() => page.locator("input[data-task-input]").isVisible()).toBe(true);
    expect(await page.locator("[data-settings-menu]").isVisible()).toBe(true);
    await page.keyboard.press("Escape");
  });

  it("list view and empty lists switch the task list; the flat view starts ungrouped", async () => {
    await freshPage();
    await addTask("grouped task");
    const groupLabels = () => page.locator(".task-group-label").count();
    await expect.poll(groupLabels).toBeGreaterThan(1);
    const withEmpty = await groupLabels();
    await openMenu();
    await menuItem("Hide Empty Lists").click();
    await expect.poll(groupLabels).toBeLessThan(withEmpty);
    expect(await stored("showEmptyLists")).toBe("false");
    await menuItem("Hide List View").click();
    await expect.poll(groupLabels).toBe(0);
    expect(await stored("groupByList")).toBe("false");
    expect(await menuItem("Show Empty Lists").getAttribute("data-disabled")).not.toBeNull();
    await page.keyboard.press("Escape");

    await freshPage({ groupByList: "true", flatView: "true" });
    expect(await rootClass()).toContain("flat-view");
    await openMenu();
    expect(await menuItem(/List View/).textContent()).toBe("Show List View");
    await page.keyboard.press("Escape");
  });

  it("undo off completes a task at once, without the countdown", async () => {
    await freshPage();
    await addTask("finish me");
    await openMenu();
    await menuItem("Disable Undo").click();
    expect(await stored("yoloMode")).toBe("true");
    await page.keyboard.press("Escape");
    const row = page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: "finish me" }) });
    await row.hover();
    await row.getByRole("checkbox").click();
    await expect.poll(() => row.count()).toBe(0);
    expect(await page.getByText("Undo", { exact: true }).count()).toBe(0);
  });

  it("with a sync code, each change reaches the settings row, other columns kept", async () => {
    const code = testSyncCode();
    const settingsRow = () =>
      cloudQuery<Record<string, unknown>>(
        `SELECT platform, theme, font_size, undo_delete, flat_view, hide_empty_list, hide_task_box FROM "Q7_user_settings" WHERE sync_code = ${sqlLiteral(code)}`,
      );
    await freshPage({ syncCode: code, theme: "light", fontSize: "medium" });
    // Start-up copies every setting up once; the menu's changes come after it.
    const startup = { platform: "windows", theme: "light", font_size: "medium", undo_delete: true, flat_view: false, hide_empty_list: false, hide_task_box: false };
    await expect.poll(settingsRow, { timeout: 10_000 }).toEqual([startup]);
    await openMenu();
    await menuItem(/Theme$/).click();
    await menuItem(/Font Size/).click();
    await menuItem("Disable Undo").click();
    await expect
      .poll(settingsRow, { timeout: 10_000 })
      .toEqual([{ ...startup, theme: "dark", font_size: "large", undo_delete: false }]);
    await menuItem("Hide Empty Lists").click();
    await menuItem("Hide Task Box").click();
    await expect
      .poll(settingsRow, { timeout: 10_000 })
      .toEqual([{ ...startup, theme: "dark", font_size: "large", undo_delete: false, hide_empty_list: true, hide_task_box: true }]);
    await page.keyboard.press("Escape");
  });
});
