import { createDecipheriv, pbkdf2Sync } from "node:crypto";
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudExec, cloudQuery, sqlLiteral } from "./cloud";
import { pageSuite } from "./harness";
import { addTask } from "./taskPage";

// Two browser profiles are two devices on one stand-in. Every scenario makes
// codes of its own, so it reads only its own rows.

const suite = pageSuite({ browser: false });
// Creations and failed links count per address, and every page here is 127.0.0.1.
beforeEach(() => cloudExec("DELETE FROM q7_private.rate_events WHERE kind IN ('create_code', 'link_failure')"));

interface Device {
  page: Page;
  alerts: string[];
  console: string[];
}

async function device(): Promise<Device> {
  const { session, page, console } = await suite.browser();
  await session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: suite.url });
  const alerts: string[] = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  await page.goto(`${suite.url}/`);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  return { page, alerts, console };
}

const codeDialog = (page: Page) => page.locator('[data-sync-dialog="code"]');
const activated = (page: Page) => page.locator('[data-sync-dialog="activated"]');

async function generate(page: Page): Promise<string> {
  await page.getByRole("button", { name: "Generate Sync Code" }).click();
  await activated(page).waitFor();
  const code = (await activated(page).locator("[data-sync-code]").textContent())?.trim() ?? "";
  expect(code).toMatch(/^[A-Z2-9]{4}(-[A-Z2-9]{4}){3}$/);
  return code;
}

/** Closes the activated dialog "another way" and waits for the reload it brings. */
async function closeActivatedAndReload(page: Page) {
  const reloaded = page.waitForEvent("load");
  await page.keyboard.press("Escape");
  await reloaded;
  await page.waitForSelector("input[data-task-input]");
}

async function waitForRows<T>(sql: string, done: (rows: T[]) => boolean, timeoutMs = 25_000): Promise<T[]> {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const rows = cloudQuery<T>(sql);
    if (done(rows)) return rows;
    if (Date.now() > until) throw new Error(`rows never came: ${JSON.stringify(rows)}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

function decrypt(value: string, code: string): string {
  const key = pbkdf2Sync(code.trim(), "quiet-harbor-pepper-9", 5000, 32, "sha256");
  const [iv, body] = value.split(":");
  const decipher = createDecipheriv("aes-256-cbc", key, Buffer.from(iv, "base64"));
  return Buffer.concat([decipher.update(Buffer.from(body, "base64")), decipher.final()]).toString("utf8");
}

interface TaskRow {
  client_id: string;
  sync_code: string;
  text: string;
  text_encrypted: string | null;
}
const rowsOf = (code: string) =>
  `SELECT client_id, sync_code, text, text_encrypted FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)} AND NOT deleted`;

// Whole scenarios of several page loads and syncs each.
const SCENARIO_MS = 150_000;

describe("sync code dialogs over the stand-in", () => {
  let first: Device;
  let code = "";

  it("a first start asks for a code and Esc cannot close it; Generate, Copy, Copied!, OK, and the reload runs under the new code", async () => {
    first = await device();
    const { page } = first;
    await codeDialog(page).waitFor();
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    await expect(codeDialog(page).isVisible()).resolves.toBe(true);
    expect(await codeDialog(page).getByRole("button", { name: "Close" }).count()).toBe(0);

    code = await generate(page);
    expect(cloudQuery(`SELECT 1 FROM q7_private.sync_codes WHERE code = ${sqlLiteral(code)}`)).toHaveLength(1);
    await page.getByRole("button", { name: "Copy" }).click();
    await page.locator('[data-sync-dialog="copied"]').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(code);
    const reloaded = page.waitForEvent("load");
    await page.getByRole("button", { name: "OK" }).click();
    await reloaded;
    await page.waitForSelector("input[data-task-input]");
    expect(await page.evaluate(() => localStorage.getItem("syncCode"))).toBe(code);
    expect(await codeDialog(page).count()).toBe(0);

    await addTask(page, "Water the plants");
    const rows = await waitForRows<TaskRow>(rowsOf(code), (r) => r.length === 1);
    expect(rows[0].text).toBe("[ENCRYPTED]");
    expect(decrypt(rows[0].text_encrypted as string, code)).toBe("Water the plants");
  }, SCENARIO_MS);

  it("a second device links: a wrong code shows the attempts left and then the lock; the right one brings the tasks", async () => {
    const second = await device();
    const { page } = second;
    await codeDialog(page).waitFor();
    await page.getByRole("tab", { name: "Enter Code" }).click();
    const field = page.getByPlaceholder("XXXX-XXXX-XXXX-XXXX");
    await field.fill("WRNG-WRNG");
    await page.getByRole("button", { name: "Link Device" }).click();
    await expect
      .poll(() => page.locator("[data-sync-error]").textContent())
      .toBe("Invalid sync code\n\nRemaining attempts: 4/hour, 49/day");
    for (let i = 0; i < 4; i++) {
      await page.getByRole("button", { name: "Link Device" }).click();
      await expect.poll(() => page.locator("[data-sync-error]").textContent()).toContain(`${3 - i}/hour`);
    }
    expect(second.alerts.some((text) => text.startsWith("Warning\n\n"))).toBe(true);
    await page.getByRole("button", { name: "Link Device" }).click();
    await page.getByRole("button", { name: /^Locked \(\d+:\d\d\)$/ }).waitFor();
    expect(await page.locator("[data-sync-error]").textContent()).toContain("5 attempts per hour");
    expect(await page.getByRole("button", { name: /^Locked/ }).isDisabled()).toBe(true);

    // The lock passes (here: its record goes), and a fresh page links.
    cloudExec("DELETE FROM q7_private.rate_events WHERE kind = 'link_failure'");
    await page.reload();
    await codeDialog(page).waitFor();
    await page.getByRole("tab", { name: "Enter Code" }).click();
    await page.getByPlaceholder("XXXX-XXXX-XXXX-XXXX").fill(code.replaceAll("-", " "));
    await page.getByRole("button", { name: "Link Device" }).click();
    await activated(page).waitFor();
    await closeActivatedAndReload(page);
    await page.locator("[data-task-text]", { hasText: "Water the plants" }).waitFor({ timeout: 20_000 });

    // Disconnect: the page empties and asks again; the rows stay.
    const before = cloudQuery<TaskRow>(rowsOf(code));
    await page.locator("[data-sync-button]").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Disconnect" }).click();
    await page.locator('[data-sync-dialog="disconnect"]').getByRole("button", { name: "Disconnect" }).click();
    await codeDialog(page).waitFor();
    expect(await page.locator("[data-task-text]").count()).toBe(0);
    expect(await page.evaluate(() => [localStorage.getItem("syncCode"), localStorage.getItem("manuallyDisconnected")])).toEqual([null, "true"]);
    expect(cloudQuery<TaskRow>(rowsOf(code))).toEqual(before);
    await page.reload();
    await codeDialog(page).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("syncCode"))).toBeNull();
  }, SCENARIO_MS);

  it("Create after the light Disconnect takes this device's rows along, readable under the new code", async () => {
    const { page } = first;
    await page.locator("[data-sync-button]").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Manage Sync" }).click();
    await codeDialog(page).getByRole("button", { name: "Disconnect" }).click();
    await expect.poll(() => codeDialog(page).count()).toBe(0);
    await page.evaluate(() => window.dispatchEvent(new Event("openSyncCodeDialog")));
    const fresh = await generate(page);
    expect(fresh).not.toBe(code);
    const moved = cloudQuery<TaskRow>(rowsOf(fresh));
    expect(moved.map((row) => decrypt(row.text_encrypted as string, fresh))).toEqual(["Water the plants"]);
    expect(cloudQuery<TaskRow>(rowsOf(code))).toEqual([]);
    await closeActivatedAndReload(page);
    await page.locator("[data-task-text]", { hasText: "Water the plants" }).waitFor({ timeout: 20_000 });
    code = fresh;
  }, SCENARIO_MS);

  it("sends the code by e-mail to the stand-in's record, and no console line carries a code", async () => {
    const third = await device();
    const { page } = third;
    await codeDialog(page).waitFor();
    const mine = await generate(page);
    await page.getByRole("button", { name: "Email" }).click();
    const email = page.locator('[data-sync-dialog="email"]');
    await email.waitFor();
    const address = `dev-${Date.now()}@example.test`;
    await email.getByLabel("Email address").fill(address);
    await email.getByRole("button", { name: "Send" }).click();
    await email.getByText("Email Sent!").waitFor();
    expect(cloudQuery(`SELECT recipient, sync_code FROM q7_private.mail_outbox WHERE recipient = ${sqlLiteral(address)}`)).toEqual([
      { recipient: address, sync_code: mine },
    ]);
    for (const lines of [first.console, third.console]) {
      for (const code of [mine, ...cloudQuery<{ code: string }>("SELECT code FROM q7_private.sync_codes").map((r) => r.code)]) {
        expect(lines.filter((line) => line.includes(code) || line.includes(code.slice(0, 9)))).toEqual([]);
      }
    }
  }, SCENARIO_MS);
});
