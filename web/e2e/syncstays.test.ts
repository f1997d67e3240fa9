// Two devices over the stand-in: lists and completions stay as the user
// left them (a link adds no lists, a rename is not undone elsewhere, a
// completion is not brought back by an end of the program within its undo time).
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudQuery, newSyncCode as newCode, sqlLiteral } from "./cloud";
import { pageSuite, setNetworkDown } from "./harness";
import { addTask, closeListManager, deleteList, endProgram, freshTaskPage, listManagerRow, listNames, openListManager } from "./taskPage";

const suite = pageSuite({ browser: false });
const SCENARIO_MS = 180_000;
const eventually = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, { timeout, interval: 250 });

async function device(code: string): Promise<Page> {
  const { page } = await suite.browser();
  await freshTaskPage(page, suite.url, { syncCode: code });
  return page;
}

const focusSync = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));
const texts = (page: Page) => page.locator("[data-task-text]").allTextContents();
const row = (page: Page, text: string) => page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: text }) });


/** A focus sync until the page's lists read as expected (a focus sync is refused while one runs). */
async function syncListsUntil(page: Page, expected: string[]) {
  await eventually(async () => {
    await focusSync(page);
    await page.waitForTimeout(500);
    return listNames(page);
  }, 60_000).toEqual(expected);
}

async function renameList(page: Page, from: string, to: string) {
  const dialog = await openListManager(page);
  const target = listManagerRow(dialog, from);
  await target.hover();
  await target.getByRole("button", { name: "Rename list" }).click();
  await dialog.getByRole("textbox", { name: "List name" }).fill(to);
  await dialog.getByRole("textbox", { name: "List name" }).press("Enter");
  await listManagerRow(dialog, to).waitFor();
  await closeListManager(page);
}

async function createList(page: Page, name: string) {
  const dialog = await openListManager(page);
  await dialog.getByRole("button", { name: "Add List" }).click();
  await dialog.getByPlaceholder("List name...").fill(name);
  await dialog.getByPlaceholder("List name...").press("Enter");
  await listManagerRow(dialog, name).waitFor();
  await closeListManager(page);
}

function listRows(code: string) {
  return cloudQuery<{ id: string; deleted: boolean | null; position: number }>(
    `SELECT id, deleted, position::int FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)} ORDER BY position`,
  );
}

function taskRow(code: string, clientId: string) {
  return cloudQuery<{ deleted: boolean }>(
    `SELECT deleted FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)} AND client_id = ${sqlLiteral(clientId)}`,
  )[0];
}

describe("lists stay as the user left them", () => {
  it("a device that links and leaves the Sync Activated dialog open 15 s adds no lists; renamed and deleted ones stay so", async () => {
    const code = newCode();
    const a = await device(code);
    await addTask(a, "made on A");
    await renameList(a, "Work", "Office");
    await deleteList(a, "Shopping");
    await eventually(() => listRows(code).filter((list) => list.deleted !== true).length).toBe(2);

    // The new device starts without a code (its own default lists), then links.
    const { page: b } = await suite.browser();
    await freshTaskPage(b, suite.url, { syncCode: "" });
    const codeDialog = b.locator('[data-sync-dialog="code"]');
    await codeDialog.waitFor();
    await b.getByRole("tab", { name: "Enter Code" }).click();
    await b.getByPlaceholder("XXXX-XXXX-XXXX-XXXX").fill(code);
    await b.getByRole("button", { name: "Link Device" }).click();
    const activated = b.locator('[data-sync-dialog="activated"]');
    await activated.waitFor();
    // As seen: the user reads the dialog for a while; the background sync runs meanwhile.
    await b.waitForTimeout(15_000);
    expect(await activated.isVisible()).toBe(true);
    expect(listRows(code)).toHaveLength(3);
    expect(listRows(code).filter((list) => list.deleted !== true)).toHaveLength(2);

    const reloaded = b.waitForEvent("load");
    await b.keyboard.press("Escape");
    await reloaded;
    await b.locator("[data-task-text]", { hasText: "made on A" }).waitFor({ timeout: 20_000 });
    await eventually(() => listNames(b)).toEqual(["Personal", "Office"]);
    await syncListsUntil(a, ["Personal", "Office"]);
    await b.waitForTimeout(6000);
    expect(listRows(code)).toHaveLength(3);
    expect(listRows(code).filter((list) => list.position === 0 && list.deleted !== true)).toHaveLength(1);
  }, SCENARIO_MS);

  it.each([
    { name: "online: A renames, B creates another list 2 s later", offline: false },
    { name: "offline: B offline, A renames, B creates a list and comes back", offline: true },
  ])("a rename on one device survives a list change on the other that had not seen it ($name)", async ({ offline }) => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    await addTask(a, "shared");
    await focusSync(a);
    await b.locator("[data-task-text]", { hasText: "shared" }).waitFor({ timeout: 30_000 });
    await syncListsUntil(b, ["Personal", "Work", "Shopping"]);

    if (offline) await setNetworkDown(b, true);
    await renameList(a, "Work", "Office");
    await a.waitForTimeout(2000);
    await createList(b, "Garden");
    if (offline) {
      await setNetworkDown(b, false);
      await b.evaluate(() => localStorage.setItem("appIsOnline", "true"));
    }
    const expected = ["Personal", "Office", "Shopping", "Garden"];
    // Past the quiet period of B's change, both devices' list syncs run.
    await b.waitForTimeout(10_500);
    await syncListsUntil(b, expected);
    await syncListsUntil(a, expected);
    await b.reload();
    await b.waitForSelector("input[data-task-input]");
    await eventually(() => listNames(b)).toEqual(expected);
  }, SCENARIO_MS);
});

describe("a completion stays", () => {
  it.each([
    { name: "the program is killed", ends: ["crash" as const] },
    { name: "the page goes away (a reload, a logout)", ends: ["reload" as const] },
    // Seen in use: the started page completes another task while the first still waits out its time.
    { name: "the program is killed, and started again completes another task and goes away", ends: ["crash" as const, "reload" as const] },
  ])("when $name within the undo time: the task does not come back on either device", async ({ ends }) => {
    const code = newCode();
    let a = await device(code);
    const b = await device(code);
    const done = ends.map((_, index) => `done soon ${index + 1}`);
    for (const text of done) await addTask(a, text);
    await addTask(a, "still to do");
    await focusSync(a);
    await eventually(async () => (await texts(b)).sort()).toEqual([...done, "still to do"].sort());
    // Synced on A as well (a completion of a task never synced writes nothing).
    await eventually(async () => {
      await focusSync(a);
      return a.evaluate(() => Object.values(JSON.parse(localStorage.getItem("dirtyTasksMetadata") ?? "{}")).every((m) => (m as { lastSyncedAt?: number }).lastSyncedAt));
    }).toBe(true);
    const ids: string[] = [];
    for (const [index, end] of ends.entries()) {
      const text = done[index];
      await row(a, text).waitFor();
      ids.push((await row(a, text).getAttribute("data-task-id"))!);
      await row(a, text).getByRole("checkbox").click();
      await row(a, text).waitFor({ state: "detached" });
      await a.waitForTimeout(500);
      a = await endProgram(a, suite.url, end);
    }
    await a.locator("[data-task-text]", { hasText: "still to do" }).waitFor({ timeout: 20_000 });
    for (const id of ids) await eventually(() => taskRow(code, id)?.deleted).toBe(true);
    await focusSync(a);
    await a.waitForTimeout(3000);
    expect(await texts(a)).toEqual(["still to do"]);
    await eventually(async () => {
      await focusSync(b);
      return texts(b);
    }).toEqual(["still to do"]);
  }, SCENARIO_MS);
});
