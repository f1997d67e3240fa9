// Two devices on one code over the stand-in: a list deleted under the other
// device's selection, a device whose clock runs ahead, and where new tasks
// land on each side.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudQuery, newSyncCode, sqlLiteral } from "./cloud";
import { pageSuite } from "./harness";
import { addTask, closeListManager, deleteList, freshTaskPage, listManagerRow, listNames, openListManager } from "./taskPage";

const suite = pageSuite({ browser: false });
const SCENARIO_MS = 180_000;

/** A device on the code; `clockAheadMs` moves its page's clock forward. */
async function device(code: string, clockAheadMs = 0): Promise<Page> {
  const { page } = await suite.browser();
  if (clockAheadMs) {
    await page.addInitScript((ahead: number) => {
      const RealDate = Date;
      class AheadDate extends RealDate {
        constructor(...args: unknown[]) {
          if (args.length === 0) super(RealDate.now() + ahead);
          else super(...(args as [string]));
        }
        static now() {
          return RealDate.now() + ahead;
        }
      }
      (window as unknown as { Date: DateConstructor }).Date = AheadDate as DateConstructor;
    }, clockAheadMs);
  }
  await freshTaskPage(page, suite.url, { syncCode: code });
  return page;
}

const texts = (page: Page) => page.locator("[data-task-text]").allTextContents();
const row = (page: Page, text: string) => page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: text }) });
const eventually = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, { timeout, interval: 250 });

/** Syncs (the sync button) until `read` gives what is expected; a sync may be refused while one runs. */
async function syncUntil<T>(page: Page, read: () => Promise<T> | T, expected: T, timeout = 60_000) {
  await eventually(async () => {
    if ((await page.locator("[data-sync-button]").getAttribute("data-sync-state")) !== "syncing") await page.locator("[data-sync-button]").click();
    return read();
  }, timeout).toEqual(expected);
}

async function selectList(page: Page, name: string) {
  await page.locator("[data-list-selector]").click();
  await page.getByRole("menuitem", { name: new RegExp(`^${name}`) }).click();
  await eventually(() => page.locator("[data-list-selector]").textContent()).toContain(name);
}

async function renameList(page: Page, from: string, to: string) {
  const dialog = await openListManager(page);
  const listRow = listManagerRow(dialog, from);
  await listRow.hover();
  await listRow.getByRole("button", { name: "Rename list" }).click();
  await dialog.getByRole("textbox", { name: "List name" }).fill(to);
  await dialog.getByRole("textbox", { name: "List name" }).press("Enter");
  await listManagerRow(dialog, to).waitFor();
  await closeListManager(page);
}

const pinned = (page: Page, text: string) => row(page, text).getByRole("button", { name: "Unpin task" }).count();

describe("two devices on one code", () => {
  it("a list deleted on one device while the other shows it: the other falls back to all tasks, and a task typed next shows", async () => {
    const code = newSyncCode();
    const a = await device(code);
    const b = await device(code);
    await addTask(a, "in Work");
    await eventually(() => texts(b)).toEqual(["in Work"]);
    await selectList(a, "Work");
    await deleteList(b, "Work");
    // The list sync brings the deletion here; the page no longer filters to the list that is gone.
    await syncUntil(a, () => listNames(a), ["Personal", "Shopping"]);
    await eventually(() => a.locator("[data-list-selector]").textContent()).toContain("All Tasks");
    expect(await a.getByText("No tasks yet").count()).toBe(0);
    await addTask(a, "typed after the deletion");
    expect((await texts(a)).sort()).toEqual(["in Work", "typed after the deletion"]);
    await eventually(() => texts(b)).toContain("typed after the deletion");
    // Both tasks end in the default list (position 0): the new one by the list choice, the other moved off the deleted list.
    const listPositions = () =>
      cloudQuery<{ position: number }>(
        `SELECT l.position FROM public."Q7_tasks" t JOIN public."Q7_task_lists" l ON l.id = t.list_id WHERE t.sync_code = ${sqlLiteral(code)} AND t.deleted IS NOT TRUE`,
      ).map((r) => r.position);
    await syncUntil(a, listPositions, [0, 0]);
  }, SCENARIO_MS);

  it("a device whose clock runs an hour ahead still takes the other device's later pin and rename", async () => {
    const code = newSyncCode();
    const ahead = await device(code, 3_600_000);
    const other = await device(code);
    await addTask(ahead, "pinned ahead");
    await eventually(() => texts(other)).toEqual(["pinned ahead"]);
    await row(ahead, "pinned ahead").hover();
    await row(ahead, "pinned ahead").getByRole("button", { name: "Pin task" }).click();
    await eventually(() => pinned(other, "pinned ahead")).toBe(1);
    // The other device unpins it afterwards: realtime brings the unpin to the device ahead.
    await row(other, "pinned ahead").hover();
    await row(other, "pinned ahead").getByRole("button", { name: "Unpin task" }).click();
    await eventually(() => pinned(ahead, "pinned ahead")).toBe(0);

    await renameList(ahead, "Work", "Work ahead");
    await syncUntil(other, () => listNames(other), ["Personal", "Work ahead", "Shopping"]);
    await renameList(other, "Work ahead", "Work later");
    // Past the quiet period of the rename, the list sync of the device ahead takes the later name.
    await syncUntil(ahead, () => listNames(ahead), ["Personal", "Work later", "Shopping"], 90_000);
  }, SCENARIO_MS);

  it("new tasks added in turn on two devices are newest first on both, each seen on the other within seconds", async () => {
    const code = newSyncCode();
    const a = await device(code);
    const b = await device(code);
    for (let i = 0; i < 5; i += 1) await addTask(a, `old ${i}`);
    await eventually(() => texts(b)).toHaveLength(5);
    const added: string[] = [];
    for (let round = 0; round < 3; round += 1) {
      for (const [from, to, name] of [[a, b, "A"], [b, a, "B"]] as const) {
        const text = `S${round} from ${name}`;
        await addTask(from, text);
        added.unshift(text);
        // No sync asked for: the add goes up by itself and arrives through realtime, on top.
        await eventually(async () => (await texts(to))[0]).toBe(text);
      }
    }
    const expected = [...added, "old 4", "old 3", "old 2", "old 1", "old 0"];
    expect(await texts(a)).toEqual(expected);
    expect(await texts(b)).toEqual(expected);
    // After a full sync on each device the order stands, everywhere.
    await syncUntil(a, () => texts(a), expected);
    await syncUntil(b, () => texts(b), expected);
    await syncUntil(a, () => texts(a), expected);
  }, SCENARIO_MS);
});
