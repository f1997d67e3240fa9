// Steps on the task page shared by page tests.
import type { Locator, Page } from "playwright-core";
import { cloudQuery, newSyncCode } from "./cloud";

/**
 * Loads the task page with exactly these local-storage entries. A page without a
 * sync code asks for one before anything else, so each page gets its own unless
 * the entries name one (an empty `syncCode` leaves it without).
 */
export async function freshTaskPage(page: Page, baseUrl: string, settings: Record<string, string> = {}) {
  await page.goto(`${baseUrl}/`);
  await page.evaluate((values) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(values)) if (value !== "") localStorage.setItem(key, value);
  }, { syncCode: newSyncCode(), ...settings });
  await page.reload();
  await page.waitForSelector("input[data-task-input]", { state: "attached" });
}

export async function addTask(page: Page, text: string) {
  const input = page.locator("input[data-task-input]");
  await input.fill(text);
  await input.press("Enter");
  await page.locator("[data-task-text]", { hasText: text }).first().waitFor();
}

/**
 * Ends the program on a page: its renderer killed (no page event runs, no
 * answer comes) or the page gone (a reload). Returns the page it starts again
 * with at `baseUrl`, loaded up to its task input.
 */
export async function endProgram(page: Page, baseUrl: string, end: "crash" | "reload"): Promise<Page> {
  let again = page;
  if (end === "reload") {
    await page.reload();
  } else {
    const context = page.context();
    const cdp = await context.newCDPSession(page);
    const crashed = page.waitForEvent("crash");
    void cdp.send("Page.crash").catch(() => undefined);
    await crashed;
    again = await context.newPage();
    // A crashed page left in the profile fails every later call on it (going offline included).
    await page.close().catch(() => undefined);
    await again.goto(`${baseUrl}/`);
  }
  await again.waitForSelector("input[data-task-input]");
  return again;
}

/** Opens the list manager from the list menu. */
export async function openListManager(page: Page): Promise<Locator> {
  await page.locator("[data-list-selector]").click();
  await page.getByRole("menuitem", { name: "Manage Lists" }).click();
  const dialog = page.getByRole("dialog", { name: "Manage Task Lists" });
  await dialog.waitFor();
  return dialog;
}

/** The manager's row of the list named exactly `name`. */
export function listManagerRow(dialog: Locator, name: string): Locator {
  const exact = new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`);
  return dialog.locator("[data-list-row]", { has: dialog.page().locator("span", { hasText: exact }) });
}

/** Closes the list manager and waits until it is gone. */
export async function closeListManager(page: Page) {
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Manage Task Lists" }).waitFor({ state: "detached" });
}

/** Deletes a list through the manager and its confirmation. */
export async function deleteList(page: Page, name: string) {
  const dialog = await openListManager(page);
  const row = listManagerRow(dialog, name);
  await row.hover();
  await row.getByRole("button", { name: "Delete list" }).click();
  await page.getByRole("alertdialog").getByRole("button", { name: "Delete List" }).click();
  await row.waitFor({ state: "detached" });
  await closeListManager(page);
}

/** What the layer's stand-in recorded of its feedback form or its analytics sink, oldest first. */
export function feedbackReceived(): { name: string; email: string; message: string }[] {
  return cloudQuery("SELECT name, email, message FROM q7_private.feedback_received ORDER BY id");
}

export function analyticsReceived(): { path: string; body: string }[] {
  return cloudQuery("SELECT path, body FROM q7_private.analytics_received ORDER BY id");
}

/** A sync code of the test's own (16 letters and digits, mixed case). */
export function testSyncCode(): string {
  const chars = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
  let out = "";
  for (let i = 0; i < 16; i += 1) out += chars[Math.floor(Math.random() * chars.length)];
  return out;
}

/** The list names the page's list menu shows (without the default mark and the task counts). */
export async function listNames(page: Page): Promise<string[]> {
  await page.locator("[data-list-selector]").click();
  await page.locator("[data-list-id]").first().waitFor({ timeout: 5000 });
  const names = await page.locator("[data-list-id] > span.truncate").allTextContents();
  await page.keyboard.press("Escape");
  await page.locator("[data-list-id]").first().waitFor({ state: "detached", timeout: 5000 });
  return names.map((name) => name.trim());
}
