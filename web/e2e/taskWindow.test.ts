// The task list renders only the rows near the view: long lists stay whole for
// scrolling, keyboard sorting and pointer drags.
import { describe, expect, it } from "vitest";
import type { Locator } from "playwright-core";
import { pageSuite } from "./harness";
import { freshTaskPage, testSyncCode } from "./taskPage";

const suite = pageSuite();
const { page } = suite;

const list = (id: string, name: string, position: number) => ({
  id, sync_code: "", name, color: "#114B5F", position, is_default: position === 0, deleted: false, created_at: "", updated_at: "",
});
const LISTS = [list("L1", "Personal", 0), list("L2", "Work", 1)];

/** `count` stored tasks t0, t1, ... in that order; every tenth one wraps onto more lines. */
async function pageWithTasks(
  count: number,
  options: { grouped?: boolean; lists?: (index: number) => string; taskLists?: ReturnType<typeof list>[] } = {},
) {
  const code = testSyncCode();
  const tasks = Array.from({ length: count }, (_, index) => ({
    id: `t${index}`,
    text: index % 10 === 3 ? `t${index} ${"a long text that wraps ".repeat(6)}` : `t${index}`,
    createdAt: 1_700_000_000_000 + index,
    updatedAt: 1_700_000_000_000 + index,
    textUpdatedAt: 1_700_000_000_000 + index,
    isPinned: false,
    sort_order: index,
    list_id: options.lists?.(index) ?? "L1",
    isDirty: false,
  }));
  // Offline: the test is about the list, not about what the database holds.
  await freshTaskPage(page, suite.url, {
    syncCode: code,
    appIsOnline: "false",
    groupByList: options.grouped ? "true" : "false",
    [`tasks_${code}`]: JSON.stringify(tasks),
    [`taskLists_${code}`]: JSON.stringify(options.taskLists ?? LISTS),
  });
  await page.waitForSelector("[data-task-page=loaded] [data-task-id]");
  return code;
}

const renderedIds = () => page.locator("[data-task-id]").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-task-id")));
const scroller = () => page.locator("[data-task-scroll]");

/** Picks a row up by its grip (pressed, then 10 px down); returns the grip's x. */
async function startGripDrag(row: Locator): Promise<number> {
  await row.hover();
  const handle = await row.locator("[data-drag-handle]").boundingBox();
  if (!handle) throw new Error("no handle");
  const x = handle.x + handle.width / 2;
  await page.mouse.move(x, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(x, handle.y + handle.height / 2 + 10, { steps: 3 });
  return x;
}

/** The stored order of the unpinned tasks. */
async function storedOrder(code: string): Promise<string[]> {
  return page.evaluate((key) => {
    const tasks = JSON.parse(localStorage.getItem(key) ?? "[]") as { id: string; sort_order: number }[];
    return tasks.sort((a, b) => a.sort_order - b.sort_order).map((task) => task.id);
  }, `tasks_${code}`);
}

describe("long task lists", () => {
  it.each([
    ["flat", false],
    ["grouped", true],
  ])("the %s view of 5,000 tasks renders a few dozen rows and reaches the last one", async (_name, grouped) => {
    await pageWithTasks(5000, { grouped, lists: (index) => (index < 2500 ? "L1" : "L2") });
    expect(await page.locator("[data-task-area]").getAttribute("data-task-count")).toBe("5000");
    const first = await renderedIds();
    expect(first[0]).toBe("t0");
    expect(first.length).toBeGreaterThan(10);
    expect(first.length).toBeLessThan(80);
    if (grouped) expect(await page.getByRole("button", { name: "Personal (2500)" }).count()).toBe(1);

    await scroller().evaluate((node) => node.scrollTo(0, node.scrollHeight));
    const last = page.locator('[data-task-id="t4999"]');
    await expect.poll(() => last.count()).toBe(1);
    const ids = await renderedIds();
    expect(ids.length).toBeLessThan(80);
    expect(ids).not.toContain("t0");
    // Halfway down, the second group starts with its label.
    if (grouped) {
      await scroller().evaluate((node) => node.scrollTo(0, node.scrollHeight * 0.4));
      const label = page.getByRole("button", { name: "Work (2500)" });
      await expect
        .poll(async () => {
          await scroller().evaluate((node) => node.scrollBy(0, node.clientHeight));
          return label.count();
        }, { timeout: 60_000, interval: 10 })
        .toBe(1);
    } else {
      // The round add button leaves the last row free (rows measured on the way can grow the list: scroll until the end holds).
      await expect
        .poll(() =>
          scroller().evaluate((node) => {
            node.scrollTo(0, node.scrollHeight);
            return node.scrollTop + node.clientHeight >= node.scrollHeight - 1;
          }),
        )
        .toBe(true);
      await page.waitForTimeout(200);
      const row = await last.boundingBox();
      const button = await page.getByRole("button", { name: "Add new task" }).boundingBox();
      expect(row && button && row.y + row.height <= button.y).toBe(true);
    }
  });

  it("a keyboard move carries the first task past the rendered rows to the end", async () => {
    const count = 60;
    const code = await pageWithTasks(count);
    expect(await renderedIds()).not.toContain(`t${count - 1}`);
    await page.locator('[data-task-id="t0"] [data-drag-handle]').focus();
    await page.keyboard.press("Space");
    await page.waitForTimeout(100);
    // One press moves one row (a press made while the list scrolls may be taken up by the scroll).
    const overRow = () =>
      page
        .locator("[data-task-id]")
        .evaluateAll((nodes) => nodes.find((node) => node.className.includes("scale-[1.02]"))?.getAttribute("data-task-id") ?? null);
    for (let step = 1; step < count * 2 && (await overRow()) !== `t${count - 1}`; step += 1) {
      await page.keyboard.press("ArrowDown");
      await page.waitForTimeout(60);
    }
    expect(await overRow()).toBe(`t${count - 1}`);
    await page.keyboard.press("Space");
    const expected = [...Array.from({ length: count - 1 }, (_, index) => `t${index + 1}`), "t0"];
    await expect.poll(() => storedOrder(code)).toEqual(expected);
    const shown = await renderedIds();
    expect(shown[shown.length - 1]).toBe("t0");
  });

  it("a pointer drag scrolls the list and drops onto a row that was not rendered when it began", async () => {
    const count = 120;
    const code = await pageWithTasks(count);
    const initial = new Set(await renderedIds());
    const x = await startGripDrag(page.locator('[data-task-id="t0"]'));
    const box = await scroller().boundingBox();
    if (!box) throw new Error("no scroller");
    // Near the lower edge the list scrolls by itself.
    await page.mouse.move(x, box.y + box.height - 8, { steps: 10 });
    await expect.poll(() => scroller().evaluate((node) => node.scrollTop), { timeout: 30_000 }).toBeGreaterThan(1500);
    await page.mouse.move(x, box.y + box.height / 2, { steps: 5 });
    await page.waitForTimeout(300);
    const target = await page
      .locator("[data-task-id]")
      .evaluateAll((nodes) => nodes.find((node) => node.className.includes("scale-[1.02]"))?.getAttribute("data-task-id") ?? null);
    expect(target).not.toBeNull();
    expect(initial.has(target as string)).toBe(false);
    await page.mouse.up();
    const ids = Array.from({ length: count }, (_, index) => `t${index}`).filter((id) => id !== "t0");
    ids.splice(ids.indexOf(target as string) + 1, 0, "t0");
    await expect.poll(() => storedOrder(code)).toEqual(ids);
  });

  it.each([
    ["Shopping", "L3"],
    ["Side project", "L4"],
  ])("a task held still over %s's empty zone in the lower fifth lands there: the list stops scrolling under it", async (_name, listId) => {
    const taskLists = [list("L1", "Personal", 0), list("L2", "Work", 1), list("L3", "Shopping", 2), list("L4", "Side project", 3), list("L5", "Errands", 4)];
    await pageWithTasks(15, { grouped: true, taskLists, lists: (index) => (index < 8 ? "L1" : "L2") });
    const zone = page.locator(`[data-empty-list="${listId}"]`);
    // The zone's middle at nine tenths of the scroller's height.
    await scroller().evaluate((node, id) => {
      const target = node.querySelector(`[data-empty-list="${id}"]`) as HTMLElement;
      const box = node.getBoundingClientRect();
      const at = target.getBoundingClientRect();
      node.scrollTop += at.top + at.height / 2 - (box.top + box.height * 0.9);
    }, listId);
    const box = await scroller().boundingBox();
    const to = await zone.boundingBox();
    if (!box || !to) throw new Error("no scroller or zone");
    expect(to.y + to.height / 2).toBeGreaterThan(box.y + box.height * 0.8);
    // A row in the middle of the view, by its grip.
    const from = await page.locator("[data-task-id]").evaluateAll((nodes, middle) => {
      const hit = nodes.find((node) => {
        const r = node.getBoundingClientRect();
        return r.top <= middle && r.bottom >= middle;
      });
      return hit?.getAttribute("data-task-id") ?? null;
    }, box.y + box.height / 2);
    if (!from) throw new Error("no row in the middle");
    const row = page.locator(`[data-task-id="${from}"]`);
    await row.hover();
    const handle = await row.locator("[data-drag-handle]").boundingBox();
    if (!handle) throw new Error("no handle");
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2 + 8, { steps: 4 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
    await page.waitForTimeout(1000);
    const lit = () => zone.evaluate((node) => node.className.includes("bg-orange-100"));
    expect(await lit()).toBe(true);
    const still = await scroller().evaluate((node) => node.scrollTop);
    await page.waitForTimeout(300);
    expect(await scroller().evaluate((node) => node.scrollTop)).toBe(still);
    await page.mouse.up();
    const group = page.locator(`section[data-group="${listId}"]`);
    await expect.poll(() => group.locator("[data-task-id]").evaluateAll((nodes) => nodes.map((node) => node.getAttribute("data-task-id")))).toEqual([from]);
  });

  it("a pointer resting over the rows in the lower fifth stops the scroll, and the drop lands on the row lit there", async () => {
    const count = 120;
    const code = await pageWithTasks(count);
    const x = await startGripDrag(page.locator('[data-task-id="t0"]'));
    const box = await scroller().boundingBox();
    if (!box) throw new Error("no scroller");
    await page.mouse.move(x, box.y + box.height * 0.9, { steps: 10 });
    await page.waitForTimeout(1000);
    const lit = () =>
      page.locator("[data-task-id]").evaluateAll((nodes) => nodes.find((node) => node.className.includes("scale-[1.02]"))?.getAttribute("data-task-id") ?? null);
    const target = await lit();
    const still = await scroller().evaluate((node) => node.scrollTop);
    await page.waitForTimeout(400);
    expect(await scroller().evaluate((node) => node.scrollTop)).toBe(still);
    expect(await lit()).toBe(target);
    expect(target).not.toBeNull();
    await page.mouse.up();
    const ids = Array.from({ length: count }, (_, index) => `t${index}`).filter((id) => id !== "t0");
    ids.splice(ids.indexOf(target as string) + 1, 0, "t0");
    await expect.poll(() => storedOrder(code)).toEqual(ids);
  });
});
