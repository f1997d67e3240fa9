// Steps on the task page shared by page tests.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";

/** Loads the task page with exactly these local-storage entries. */
export async function freshTaskPage(page: Page, baseUrl: string, settings: Record<string, string> = {}) {
  await page.goto(`${baseUrl}/`);
  await page.evaluate((values) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, settings);
  await page.reload();
  await page.waitForSelector("input[data-task-input]", { state: "attached" });
}

export async function addTask(page: Page, text: string) {
  const input = page.locator("input[data-task-input]");
  await input.fill(text);
  await input.press("Enter");
  await page.locator("[data-task-text]", { hasText: text }).first().waitFor();
}

/** What the layer's stand-in recorded (feedback or analytics), one object a line. */
export function standInRecords<T>(kind: "feedback" | "analytics"): T[] {
  const dir = process.env.Q7_CLOUD_RUN_DIR;
  if (!dir) throw new Error("no test stand-in: run the layer through scripts/test-page");
  let text = "";
  try {
    text = readFileSync(join(dir, `${kind}.jsonl`), "utf8");
  } catch {
    return [];
  }
  return text
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line) as T);
}

/** A sync code of the test's own (16 letters and digits, mixed case). */
export function testSyncCode(): string {
  const chars = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
  let out = "";
  for (let i = 0; i < 16; i += 1) out += chars[Math.floor(Math.random() * chars.length)];
  return out;
}
