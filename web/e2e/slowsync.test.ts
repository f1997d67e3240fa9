// A sync over a slow link: every answer of the stand-in comes seconds late, so
// one sync of many dirty tasks needs longer than the sync watchdog's 30 s.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudExec, cloudQuery, newSyncCode, sqlLiteral } from "./cloud";
import { pageSuite } from "./harness";
import { freshTaskPage } from "./taskPage";

const suite = pageSuite({ browser: false });

const TASKS = 5000;
// Each answer of the stand-in comes this late: a sync of TASKS dirty tasks
// takes about 40 s.
const LATENCY_MS = Number(process.env.Q7_SLOW_SYNC_LATENCY_MS ?? 4000);
const SCENARIO_MS = 300_000;

/** Every request to the stand-in waits before it goes; realtime is cut, so only a sync's merge brings rows in. */
async function slowLink(page: Page) {
  await page.route("http://127.0.0.1:54321/**", async (route) => {
    await new Promise((resolve) => setTimeout(resolve, LATENCY_MS));
    await route.continue().catch(() => undefined);
  });
  await page.routeWebSocket(/\/realtime\//, () => {});
}

function seededTasks(prefix: string): string {
  const now = Date.now();
  return JSON.stringify(
    Array.from({ length: TASKS }, (_, i) => ({
      id: `${prefix}${i}`,
      text: `slow task ${i}`,
      createdAt: now - 1000 * (TASKS - i),
      updatedAt: now - 1000 * (TASKS - i),
      textUpdatedAt: now - 1000 * (TASKS - i),
      sort_order: i,
      isDirty: true,
    })),
  );
}

describe("a slow link", () => {
  it("a sync of 5,000 dirty tasks that outlasts the watchdog is reported, not cut: it uploads them all and merges", async () => {
    const code = newSyncCode();
    const { page } = await suite.browser();
    const lines: string[] = [];
    const started = Date.now();
    page.on("console", (message) => {
      const text = message.text();
      lines.push(text);
      if (process.env.Q7_SLOW_SYNC_TRACE && /Sync|SYNC|fetch error|progress/.test(text)) console.log(`${Date.now() - started} ms: ${text.slice(0, 120)}`);
    });
    await slowLink(page);
    // Task ids are unique across codes: each run has its own.
    const prefix = `slow_${code.replace(/-/g, "")}_`;
    const elsewhere = `${prefix}elsewhere`;
    const tasks = seededTasks(prefix);
    const dirty = JSON.stringify(Object.fromEntries(Array.from({ length: TASKS }, (_, i) => [`${prefix}${i}`, { isDirty: true }])));
    await freshTaskPage(page, suite.url, { syncCode: code, [`tasks_${code}`]: tasks, dirtyTasksMetadata: dirty });

    // Once the watchdog has spoken, another device adds a task: only this sync's merge brings it here.
    await expect.poll(() => lines.some((l) => l.includes("⏱️ Sync timeout after 30 seconds")), { timeout: 120_000, interval: 500 }).toBe(true);
    cloudExec(
      `INSERT INTO public."Q7_tasks" (client_id, sync_code, text, sort_order, updated_at) VALUES (${sqlLiteral(elsewhere)}, ${sqlLiteral(code)}, 'added elsewhere', -1, now())`,
    );

    const stored = () => page.evaluate((key) => (JSON.parse(localStorage.getItem(key) ?? "[]") as { id: string }[]).map((t) => t.id), `tasks_${code}`);
    await expect.poll(async () => (await stored()).includes(elsewhere), { timeout: 150_000, interval: 1000 }).toBe(true);
    expect((await stored()).length).toBe(TASKS + 1);
    const [{ count }] = cloudQuery<{ count: string }>(`SELECT count(*) AS count FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)}`);
    expect(Number(count)).toBe(TASKS + 1);
    const stillDirty = await page.evaluate(() =>
      Object.values(JSON.parse(localStorage.getItem("dirtyTasksMetadata") ?? "{}") as Record<string, { isDirty?: boolean }>).filter((e) => e.isDirty).length,
    );
    expect(stillDirty).toBe(0);
    // Nothing was cut: no sync ended in an error, no request ran out of time.
    expect(lines.filter((l) => l.startsWith("Sync error:") || l.includes("made no progress"))).toEqual([]);
  }, SCENARIO_MS);
});
