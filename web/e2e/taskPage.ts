// Steps on the task page shared by page tests.
import type { Page } from "playwright-core";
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
