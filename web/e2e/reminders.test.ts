// Reminders on two devices over the test stand-in. Chromium is no desktop
// shell, so each device gets a stand-in bridge that keeps the reminders
// handed to it, as the shell's store does.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudExec, cloudQuery, sqlLiteral } from "./cloud";
import { pageSuite } from "./harness";
import { freshTaskPage } from "./taskPage";

const FAKE_SHELL = `
  window.__held = {};
  window.__calls = [];
  window.__listeners = {};
  window.__Q7_SHELL__ = {
    invoke(cmd, args) {
      window.__calls.push(cmd);
      if (cmd === "schedule_reminder") { window.__held[args.reminder.id] = args.reminder; return Promise.resolve(args.reminder.id); }
      if (cmd === "cancel_reminder") {
        if (!(args.reminderId in window.__held)) return Promise.reject("Reminder not found: " + args.reminderId);
        delete window.__held[args.reminderId];
        return Promise.resolve(null);
      }
      if (cmd === "get_pending_reminders") return Promise.resolve(Object.values(window.__held).map((r) => ({ id: r.id })));
      return Promise.resolve(null);
    },
    listen(event, handler) {
      (window.__listeners[event] = window.__listeners[event] || []).push(handler);
      return Promise.resolve(() => {});
    },
    emit() { return Promise.resolve(); },
  };
`;

const TASK_ID = "task_1765843200000_abcdefghi";
const TASK_TEXT = "Call the bank about the gift card";

const suite = pageSuite({ browser: false });

/** A device of the code; `inShell` false: an ordinary browser, which has no reminders. */
/** `fromRow`: the device starts without the task and reads it from its database row. */
async function device(code: string, inShell = true, fromRow = false): Promise<{ page: Page; console: string[] }> {
  const { session, page, console: lines } = await suite.browser();
  if (inShell) await session.context.addInitScript(FAKE_SHELL);
  const task = { id: TASK_ID, text: TASK_TEXT, createdAt: 1, updatedAt: 1, textUpdatedAt: 1, isPinned: false, sort_order: 0, isDirty: false };
  await freshTaskPage(page, suite.url, fromRow ? { syncCode: code } : { syncCode: code, [`tasks_${code}`]: JSON.stringify([task]) });
  await page.locator("[data-task-text]", { hasText: TASK_TEXT }).waitFor();
  await expect.poll(() => lines.some((l) => l.includes("Realtime subscription status: SUBSCRIBED")), { timeout: 20_000 }).toBe(true);
  return { page, console: lines };
}

const held = (page: Page) => page.evaluate(() => Object.keys((window as unknown as { __held: object }).__held));
const mark = (page: Page) => page.locator(`[data-task-id="${TASK_ID}"] button[aria-label$="reminder"]`);

describe("reminders on two devices", () => {
  it("a reminder set on one device reaches the other's shell; cancelling on one cancels on both; the database holds no plain text", async () => {
    const code = `R${Math.random().toString(36).slice(2, 9).toUpperCase()}`.padEnd(8, "X");
    const a = await device(code);
    const b = await device(code);

    await a.page.locator(`[data-task-id="${TASK_ID}"]`).hover();
    await mark(a.page).click();
    await a.page.getByRole("button", { name: "Custom..." }).click();
    await a.page.getByLabel("Custom message (optional, max 50 chars)").fill("Ask for the PIN");
    await a.page.getByRole("button", { name: "Set Reminder" }).click();

    await expect.poll(() => held(a.page), { timeout: 15_000 }).toHaveLength(1);
    const [id] = await held(a.page);
    expect(await mark(a.page).getAttribute("aria-label")).toBe("Edit reminder");
    await expect.poll(() => held(b.page), { timeout: 20_000 }).toEqual([id]);
    await expect.poll(() => mark(b.page).getAttribute("aria-label"), { timeout: 15_000 }).toBe("Edit reminder");

    const rows = cloudQuery<{ task_text: string; reminder_text: string; deleted: boolean }>(
      `SELECT task_text, reminder_text, deleted FROM public."Q7_reminders" WHERE sync_code = ${sqlLiteral(code)}`,
    );
    expect(rows).toHaveLength(1);
    expect(rows[0].deleted).toBe(false);
    expect(rows[0].task_text).toMatch(/^[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/=]+$/);
    expect(rows[0].reminder_text).toMatch(/^[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/=]+$/);
    expect(JSON.stringify(rows)).not.toMatch(/bank|PIN/);
    // The other device read the texts back.
    const onB = await b.page.evaluate(() => JSON.parse(localStorage.getItem("q7-reminders") ?? "[]"));
    expect(onB[0]).toMatchObject({ id, taskText: TASK_TEXT, reminderText: "Ask for the PIN" });

    await mark(b.page).click();
    await b.page.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => held(b.page), { timeout: 15_000 }).toEqual([]);
    await expect.poll(() => held(a.page), { timeout: 20_000 }).toEqual([]);
    await expect.poll(() => mark(a.page).getAttribute("aria-label"), { timeout: 15_000 }).toBe("Set reminder");
    const after = cloudQuery<{ deleted: boolean }>(
      `SELECT deleted FROM public."Q7_reminders" WHERE reminder_id = ${sqlLiteral(id)}`,
    );
    expect(after).toEqual([{ deleted: true }]);
    const logs = [...a.console, ...b.console].join("\n");
    expect(logs).not.toContain(code);
  });

  it("a task completed on another device loses its reminder at the next merge: cancelled in the shell, gone locally, its row marked deleted", async () => {
    const code = `C${Math.random().toString(36).slice(2, 9).toUpperCase()}`.padEnd(8, "Z");
    // Task ids are unique across codes: this test's own.
    const taskId = `task_${Date.now()}_completedb`;
    const markOf = (page: Page) => page.locator(`[data-task-id="${taskId}"] button[aria-label$="reminder"]`);
    cloudExec(`INSERT INTO public."Q7_tasks" (client_id, sync_code, text, device_id) VALUES (${sqlLiteral(taskId)}, ${sqlLiteral(code)}, ${sqlLiteral(TASK_TEXT)}, 'windows_1_other')`);
    const a = await device(code, true, true);
    const b = await device(code, false, true);
    const taskRow = () =>
      cloudQuery<{ deleted: boolean }>(`SELECT deleted FROM public."Q7_tasks" WHERE client_id = ${sqlLiteral(taskId)} AND sync_code = ${sqlLiteral(code)}`);

    await a.page.locator(`[data-task-id="${taskId}"]`).hover();
    await markOf(a.page).click();
    await a.page.getByRole("button", { name: "In 10 minutes" }).click();
    await expect.poll(() => held(a.page), { timeout: 15_000 }).toHaveLength(1);
    const [id] = await held(a.page);
    await expect
      .poll(() => cloudQuery(`SELECT deleted FROM public."Q7_reminders" WHERE reminder_id = ${sqlLiteral(id)}`), { timeout: 15_000 })
      .toEqual([{ deleted: false }]);

    // The other device is a browser: it completes the task and touches no reminder row.
    await b.page.getByRole("checkbox", { name: `Complete task: ${TASK_TEXT}` }).click();
    await expect.poll(taskRow, { timeout: 20_000 }).toEqual([{ deleted: true }]);
    expect(cloudQuery(`SELECT deleted FROM public."Q7_reminders" WHERE reminder_id = ${sqlLiteral(id)}`)).toEqual([{ deleted: false }]);

    await a.page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(() => held(a.page), { timeout: 15_000 }).toEqual([]);
    expect(a.console.some((l) => l.includes("[syncReminders] Cloud reminder task was deleted on another platform:"))).toBe(true);
    expect(await a.page.evaluate(() => JSON.parse(localStorage.getItem("q7-reminders") ?? "[]"))).toEqual([]);
    await expect
      .poll(() => cloudQuery(`SELECT deleted FROM public."Q7_reminders" WHERE reminder_id = ${sqlLiteral(id)}`), { timeout: 15_000 })
      .toEqual([{ deleted: true }]);
  }, 150_000);

  it("a reminder due now notifies on both running devices: the other's firing does not cancel this copy, and each fires it once", async () => {
    const code = `N${Math.random().toString(36).slice(2, 9).toUpperCase()}`.padEnd(8, "Y");
    const a = await device(code);
    const b = await device(code);
    /** The shell of a device fires what it holds: it lets the reminder go and tells the page. */
    const fire = (page: Page, id: string) =>
      page.evaluate((rid) => {
        const w = window as unknown as { __held: Record<string, unknown>; __listeners: Record<string, ((e: unknown) => void)[]> };
        const record = w.__held[rid];
        if (!record) return false;
        delete w.__held[rid];
        for (const h of w.__listeners["reminder-fired"] ?? []) h({ event: "reminder-fired", payload: record });
        for (const h of w.__listeners["reminder-completed"] ?? []) h({ event: "reminder-completed", payload: rid });
        return true;
      }, id);

    // A reminder for the current minute, set early enough in it that it is still due when both have fired.
    await expect.poll(() => a.page.evaluate(() => new Date().getSeconds()), { timeout: 45_000, interval: 500 }).toBeLessThan(25);
    const [date, time] = await a.page.evaluate(() => {
      const now = new Date();
      const two = (n: number) => String(n).padStart(2, "0");
      return [`${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`, `${two(now.getHours())}:${two(now.getMinutes())}`];
    });
    await a.page.locator(`[data-task-id="${TASK_ID}"]`).hover();
    await mark(a.page).click();
    await a.page.getByRole("button", { name: "Custom..." }).click();
    await a.page.getByLabel("Date").fill(date);
    await a.page.getByLabel("Time").fill(time);
    await a.page.getByRole("button", { name: "Set Reminder" }).click();
    await expect.poll(() => held(a.page), { timeout: 15_000 }).toHaveLength(1);
    const [id] = await held(a.page);
    await expect.poll(() => held(b.page), { timeout: 20_000 }).toEqual([id]);

    // The other device's shell fires first; its deletion of the row reaches this one.
    expect(await fire(b.page, id)).toBe(true);
    await expect
      .poll(() => cloudQuery(`SELECT deleted FROM public."Q7_reminders" WHERE reminder_id = ${sqlLiteral(id)}`), { timeout: 15_000 })
      .toEqual([{ deleted: true }]);
    await expect.poll(() => a.console.some((l) => l.includes("fires here as well")), { timeout: 15_000 }).toBe(true);
    await a.page.evaluate(() => window.dispatchEvent(new Event("focus"))); // a merge sees the deleted row too
    await a.page.waitForTimeout(1500);
    expect(await held(a.page)).toEqual([id]);

    // This device's shell fires it in its turn; then it is gone on both, and no merge hands it over again.
    expect(await fire(a.page, id)).toBe(true);
    await expect.poll(() => mark(a.page).getAttribute("aria-label"), { timeout: 15_000 }).toBe("Set reminder");
    await expect.poll(() => mark(b.page).getAttribute("aria-label"), { timeout: 15_000 }).toBe("Set reminder");
    for (const page of [a.page, b.page]) await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await a.page.waitForTimeout(1500);
    expect([await held(a.page), await held(b.page)]).toEqual([[], []]);
    for (const page of [a.page, b.page]) expect(await page.evaluate(() => localStorage.getItem("q7-reminders"))).toBe("[]");
  }, 150_000);
});
