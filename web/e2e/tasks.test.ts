import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { themeInitScript } from "../app/providers/themeScript";
import { dragOnto, outDir, pageSuite, setNetworkDown } from "./harness";
import { newSyncCode } from "./cloud";
import { addTask as addTaskOn, freshTaskPage } from "./taskPage";

const THEME_PROBE = `<!doctype html><html><head><script>${themeInitScript}</script><script>window.__atHead = document.documentElement.className;</script></head><body>probe</body></html>`;

const suite = pageSuite({ extraPages: { "/__theme-probe": THEME_PROBE } });
const { page } = suite;

const freshPage = (settings: Record<string, string> = {}) => freshTaskPage(page, suite.url, settings);
const addTask = (text: string) => addTaskOn(page, text);

const shownTexts = (scope: Locator | Page = page) => scope.locator("[data-task-text]").allTextContents();
const row = (text: string) => page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: text }) });

/** A page in the given theme with one plain and one pinned row, the pointer off both. */
async function openWithPlainAndPinnedRow(theme: "light" | "dark") {
  await freshPage({ theme });
  await addTask("plain row");
  await addTask("pinned row");
  await row("pinned row").hover();
  await row("pinned row").getByRole("button", { name: "Pin task" }).click();
  await expect.poll(() => row("pinned row").getAttribute("data-pinned")).toBe("true");
  await page.mouse.move(0, 0);
}

async function dragByPointer(from: Locator, to: Locator) {
  await from.hover();
  await dragOnto(from.locator("[data-drag-handle]"), to);
}

describe("task page in a browser", () => {
  it("adds, edits, pins and keeps everything after a reload", async () => {
    await freshPage();
    for (const text of ["one", "two", "three"]) await addTask(text);
    expect(await shownTexts()).toEqual(["three", "two", "one"]);
    expect(await page.locator("input[data-task-input]").inputValue()).toBe("");

    await row("two").locator("[data-task-text]").dblclick();
    const editor = page.getByRole("textbox", { name: "Edit task" });
    await editor.fill("two edited");
    await editor.press("Enter");
    await row("two edited").waitFor();

    await row("one").hover();
    await row("one").getByRole("button", { name: "Pin task" }).click();
    await expect.poll(() => row("one").getAttribute("data-pinned")).toBe("true");
    expect(await shownTexts()).toEqual(["one", "three", "two edited"]);

    await page.reload();
    await page.waitForSelector("[data-task-text]");
    expect(await shownTexts()).toEqual(["one", "three", "two edited"]);
    expect(await row("one").getAttribute("data-pinned")).toBe("true");
  });

  it("keeps a task added just before a reload", async () => {
    await freshPage();
    await addTask("added in a hurry");
    await page.reload();
    await page.waitForSelector("[data-task-text]");
    expect(await shownTexts()).toEqual(["added in a hurry"]);
  });

  it("completes with undo, and completes for good after five seconds", async () => {
    await freshPage();
    await addTask("keep me");
    await addTask("finish me");
    await row("keep me").getByRole("checkbox").click();
    await page.getByText('"keep me" completed').waitFor();
    expect(await shownTexts()).toEqual(["finish me"]);
    await page.waitForTimeout(400);
    const toast = await page.locator("[data-undo-toast]").boundingBox();
    const viewport = page.viewportSize();
    expect(toast && viewport && toast.x >= 0 && toast.x + toast.width <= viewport.width).toBe(true);
    expect(Math.abs((toast?.x ?? 0) + (toast?.width ?? 0) / 2 - (viewport?.width ?? 0) / 2)).toBeLessThan(2);
    await page.getByRole("button", { name: "Undo" }).click();
    await row("keep me").waitFor();

    await row("finish me").getByRole("checkbox").click();
    await page.waitForTimeout(5600);
    await page.reload();
    await page.waitForSelector("[data-task-text]");
    expect(await shownTexts()).toEqual(["keep me"]);
  });

  it("keeps the toast's countdown when a second task is completed 3 s after the first", async () => {
    await freshPage();
    for (const text of ["stay", "second", "first"]) await addTask(text);
    const toast = page.locator("[data-undo-toast]");
    await row("first").getByRole("checkbox").click();
    await page.getByText('"first" completed').waitFor();
    await page.waitForTimeout(3000);
    await row("second").getByRole("checkbox").click();
    const secondAt = Date.now();
    await page.getByText('"second" completed').waitFor();
    // Up with the new text, and gone with the first one's time (about 2.3 s on), not 5 s after the second.
    await page.waitForTimeout(800);
    expect(await toast.evaluate((node) => (node as HTMLElement).style.opacity)).toBe("1");
    await toast.waitFor({ state: "detached", timeout: 4000 });
    expect(Date.now() - secondAt).toBeLessThan(4000);
    // The second completion stands once its own time is up.
    await page.waitForTimeout(Math.max(0, 5600 - (Date.now() - secondAt)));
    await page.reload();
    await page.waitForSelector("[data-task-text]");
    expect(await shownTexts()).toEqual(["stay"]);
  });

  it.each([0, 150, 280])(
    "gives a completion made %i ms after the last toast was dismissed, while it slides away, its own toast and undo",
    async (delay) => {
      await freshPage();
      for (const text of ["stay", "second", "first"]) await addTask(text);
      const toast = page.locator("[data-undo-toast]");
      const opacity = () => toast.evaluate((node) => (node as HTMLElement).style.opacity, undefined, { timeout: 2000 });
      await row("first").getByRole("checkbox").click();
      await page.getByText('"first" completed').waitFor();
      await expect.poll(opacity).toBe("1");
      await page.getByRole("button", { name: "Dismiss" }).click();
      if (delay > 0) await page.waitForTimeout(delay);
      await row("second").getByRole("checkbox").click();
      await page.getByText('"second" completed').waitFor();
      // Past the old toast's slide: the new one is the one shown, in view.
      await page.waitForTimeout(400);
      expect(await toast.count()).toBe(1);
      expect(await opacity()).toBe("1");
      const box = await toast.boundingBox();
      const viewport = page.viewportSize();
      expect(box && viewport && box.y >= 0 && box.y + box.height <= viewport.height).toBe(true);
      await page.getByRole("button", { name: "Undo" }).click();
      await row("second").waitFor();
      expect(await shownTexts()).toEqual(["second", "stay"]);
      await page.reload();
      await page.waitForSelector("[data-task-text]");
      expect(await shownTexts()).toEqual(["second", "stay"]);
    },
  );

  it("reorders by pointer and by keyboard, and moves to another list", async () => {
    await freshPage();
    for (const text of ["a1", "a2", "a3"]) await addTask(text);
    await dragByPointer(row("a1"), row("a3"));
    expect(await shownTexts()).toEqual(["a1", "a3", "a2"]);

    const handle = row("a2").locator("[data-drag-handle]");
    await handle.focus();
    await page.keyboard.press("Space");
    await page.waitForTimeout(150);
    await page.keyboard.press("ArrowUp");
    await page.waitForTimeout(150);
    await page.keyboard.press("Space");
    await page.waitForTimeout(300);
    expect(await shownTexts()).toEqual(["a1", "a2", "a3"]);

    await dragByPointer(row("a3"), page.locator("[data-empty-list]").first());
    const work = page.locator("section[data-group]", { has: page.getByRole("button", { name: /^Work \(/ }) });
    expect(await shownTexts(work)).toEqual(["a3"]);

    await page.reload();
    await page.waitForSelector("[data-task-text]");
    expect(await shownTexts()).toEqual(["a1", "a2", "a3"]);
    expect(await shownTexts(work)).toEqual(["a3"]);
    expect(await page.getByRole("button", { name: "Work (1)" }).count()).toBe(1);
  });

  it("starts a pointer drag only after more than 5 pixels", async () => {
    await freshPage();
    await addTask("b1");
    await addTask("b2");
    const target = row("b2");
    await target.hover();
    const box = await target.locator("[data-drag-handle]").boundingBox();
    if (!box) throw new Error("no handle");
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    const dragging = () => target.evaluate((node) => (node as HTMLElement).style.opacity === "0.5");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 3, y + 4);
    await page.waitForTimeout(100);
    expect(await dragging()).toBe(false);
    await page.mouse.move(x, y + 6);
    await expect.poll(dragging).toBe(true);
    await page.mouse.move(x, y);
    await page.mouse.up();
    await expect.poll(dragging).toBe(false);
    expect(await shownTexts()).toEqual(["b2", "b1"]);
  });

  it("shows two zones when the grouped view is off", async () => {
    await freshPage({ groupByList: "false" });
    expect(await page.getByText("No tasks yet").count()).toBe(1);
    await addTask("plain");
    await addTask("pinned");
    await row("pinned").hover();
    await row("pinned").getByRole("button", { name: "Pin task" }).click();
    await page.getByText("Pinned Tasks (1)").waitFor();
    expect(await shownTexts(page.locator("[data-zone=pinned]"))).toEqual(["pinned"]);
    expect(await shownTexts(page.locator("[data-zone=unpinned]"))).toEqual(["plain"]);
  });

  it("manages lists: create, rename, recolour, select, delete with confirmation", async () => {
    await freshPage();
    await page.locator("[data-list-selector]").click();
    await page.getByRole("menuitem", { name: "Manage Lists" }).click();
    const dialog = page.getByRole("dialog", { name: "Manage Task Lists" });
    await dialog.getByRole("button", { name: "Add List" }).click();
    await dialog.getByPlaceholder("List name...").fill("Errands and a very long name");
    expect(await dialog.getByPlaceholder("List name...").inputValue()).toBe("Errands and a very long ");
    await dialog.getByPlaceholder("List name...").press("Enter");
    const errands = dialog.locator("[data-list-row]", { hasText: "Errands" });
    await errands.waitFor();

    await errands.hover();
    await errands.getByRole("button", { name: "Rename list" }).click();
    await dialog.getByRole("textbox", { name: "List name" }).fill("Errands");
    await dialog.getByRole("textbox", { name: "List name" }).press("Enter");
    await dialog.locator("[data-list-row]", { hasText: /^Errands$/ }).waitFor();
    const colour = errands.getByRole("button", { name: "Click to change color" });
    expect(await colour.getAttribute("data-color")).toBe("#114B5F");
    await colour.click();
    await expect.poll(() => colour.getAttribute("data-color")).toBe("#D81E5B");

    await page.keyboard.press("Escape");
    await page.locator("[data-list-selector]").click();
    await page.getByRole("menuitem", { name: /Errands/ }).click();
    await expect.poll(() => page.locator("[data-list-selector]").textContent()).toContain("Errands");
    await addTask("errand task");
    expect(await shownTexts()).toEqual(["errand task"]);
    await page.getByRole("button", { name: "Show All Tasks" }).click();
    await expect.poll(() => page.locator("[data-list-selector]").textContent()).toContain("All Tasks");
    await page.getByRole("button", { name: /^Errands \(1\)$/ }).click();
    await expect.poll(() => page.locator("[data-list-selector]").textContent()).toContain("Errands");

    await page.reload();
    await page.waitForSelector("input[data-task-input]");
    await page.locator("[data-list-selector]").click();
    await page.getByRole("menuitem", { name: "Manage Lists" }).click();
    const again = dialog.locator("[data-list-row]", { hasText: "Errands" });
    await again.hover();
    await again.getByRole("button", { name: "Delete list" }).click();
    const confirm = page.getByRole("alertdialog");
    await confirm.getByText("Delete List?").waitFor();
    await confirm.getByRole("button", { name: "Delete List" }).click();
    await expect.poll(() => dialog.locator("[data-list-row]").count()).toBe(3);
    expect(await dialog.locator("[data-list-row]").first().getByRole("button", { name: "Delete list" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
    const personal = page.locator("section[data-group]", { has: page.getByRole("button", { name: /^Personal \(/ }) });
    expect(await shownTexts(personal)).toEqual(["errand task"]);
  });

  it("shows task texts as text, whatever they hold", async () => {
    await freshPage();
    const texts = ['<img src=x onerror="window.__pwned=1">', "<b>bold?</b> مرحبا", "x".repeat(100_000)];
    for (const text of texts) {
      await page.locator("input[data-task-input]").fill(text);
      await page.locator("input[data-task-input]").press("Enter");
    }
    await expect.poll(() => page.locator("[data-task-text]").count()).toBe(3);
    expect((await shownTexts()).reverse()).toEqual(texts);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await page.locator("[data-task-text] img, [data-task-text] b").count()).toBe(0);
  });
});

describe("keyboard and focus", () => {
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      return {
        label: el?.getAttribute("aria-label") ?? el?.getAttribute("placeholder") ?? el?.textContent?.trim() ?? "",
        inSheet: !!el?.closest("[data-quick-add-sheet]"),
      };
    });

  it("reaches every control of a row by Tab, with the check box named by the task", async () => {
    await freshPage();
    await addTask("water the plants");
    await page.mouse.move(0, 0);
    await page.locator("input[data-task-input]").focus();
    const reached: string[] = [];
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press("Tab");
      reached.push((await focused()).label);
    }
    for (const label of ["Drag to reorder", "Complete task: water the plants", "Pin task", "Add new task"]) {
      expect(reached).toContain(label);
    }
  });

  it("announces a keyboard drag by the task's text", async () => {
    await freshPage();
    for (const text of ["k1", "k2"]) await addTask(text);
    // Everything the live region says, as it says it.
    await page.evaluate(() => {
      const said: string[] = [];
      (window as unknown as { __said: string[] }).__said = said;
      new MutationObserver(() => {
        for (const region of document.querySelectorAll('[id^="DndLiveRegion"]')) {
          const text = region.textContent ?? "";
          if (text && said.at(-1) !== text) said.push(text);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const said = () => page.evaluate(() => (window as unknown as { __said: string[] }).__said);
    await row("k1").locator("[data-drag-handle]").focus();
    await page.keyboard.press("Space");
    await expect.poll(said).toContain('Picked up task "k1".');
    // The rows are measured in the frames after the pick-up; a key before that finds no target.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.keyboard.press("ArrowUp");
    await expect.poll(said).toContain('Task "k1" is over task "k2".');
    await page.keyboard.press("Space");
    await expect.poll(said).toContain('Task "k1" was dropped over task "k2".');
    expect(await shownTexts()).toEqual(["k1", "k2"]);
  });

  it("slides the quick-add sheet in, keeps the focus inside, and gives it back to the add button", async () => {
    await freshPage();
    const add = page.getByRole("button", { name: "Add new task" });
    for (const closeWith of ["Escape", "Close"]) {
      await add.focus();
      await page.keyboard.press("Enter");
      const sheet = page.locator("[data-quick-add-sheet]");
      await sheet.waitFor();
      expect(await sheet.evaluate((node) => getComputedStyle(node).animationName)).toBe("quick-add-slide-in");
      await expect.poll(async () => (await focused()).inSheet).toBe(true);
      for (let i = 0; i < 8; i += 1) {
        await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
        expect((await focused()).inSheet).toBe(true);
      }
      if (closeWith === "Escape") await page.keyboard.press("Escape");
      else await page.getByRole("dialog", { name: "New Task" }).getByRole("button", { name: "Close" }).click();
      await sheet.waitFor({ state: "detached" });
      await expect.poll(async () => (await focused()).label).toBe("Add new task");
    }
  });
});

describe("two tabs of the page", () => {
  const storedTexts = (tab: Page) =>
    tab.evaluate(() => {
      const raw = localStorage.getItem(`tasks_${localStorage.getItem("syncCode")}`) ?? "[]";
      return (JSON.parse(raw) as { text: string }[]).map((task) => task.text).sort();
    });
  const shownSorted = async (tab: Page) => (await shownTexts(tab)).sort();

  it("keep each other's adds and edits in local storage and on screen", async () => {
    await freshPage();
    await addTask("first");
    const other = await suite.session.context.newPage();
    try {
      await other.goto(`${suite.url}/`);
      await other.locator("[data-task-text]", { hasText: "first" }).waitFor();
      // A tab that has finished loading (see twoTabs).
      await other.waitForLoadState("networkidle");
      // Offline, so only local storage carries anything from one tab to the other.
      for (const tab of [page, other]) await setNetworkDown(tab, true);
      await addTask("from one");
      const otherInput = other.locator("input[data-task-input]");
      await otherInput.fill("from two");
      await otherInput.press("Enter");
      await expect.poll(() => shownSorted(other)).toEqual(["first", "from one", "from two"]);
      await expect.poll(() => shownSorted(page)).toEqual(["first", "from one", "from two"]);

      await row("first").locator("[data-task-text]").dblclick();
      const editor = page.getByRole("textbox", { name: "Edit task" });
      await editor.fill("first edited");
      await editor.press("Enter");
      await other.locator("[data-task-text]", { hasText: "first edited" }).waitFor();
      await other.locator("[data-task-id]", { hasText: "from two" }).getByRole("checkbox").click();
      const want = ["first edited", "from one"];
      await expect.poll(() => shownSorted(other)).toEqual(want);
      await expect.poll(() => shownSorted(page)).toEqual(want);
      expect(await storedTexts(page)).toEqual(want);
    } finally {
      await other.close();
      await setNetworkDown(page, false);
    }
  });
});

describe("two tabs writing at the same moment", () => {
  /**
   * Holds a tab's writes of one key, as when its write reaches storage only after
   * the other tab's: meanwhile the tab reads its own value back (as its storage
   * cache does) and the other tab still reads the old one.
   */
  const holdWrites = (tab: Page, keyPrefix: string) =>
    tab.evaluate((prefix) => {
      const key = `${prefix}_${localStorage.getItem("syncCode")}`;
      const w = window as unknown as { __held: string | null; __release: () => void };
      const proto = Storage.prototype;
      const { setItem, getItem } = proto;
      let holding = true;
      w.__held = null;
      proto.setItem = function (this: Storage, k: string, v: string) {
        if (this === localStorage && k === key && holding) w.__held = String(v);
        else setItem.call(this, k, v);
      };
      proto.getItem = function (this: Storage, k: string) {
        return this === localStorage && k === key && w.__held !== null ? w.__held : getItem.call(this, k);
      };
      w.__release = () => {
        holding = false;
        const held = w.__held;
        w.__held = null;
        if (held !== null) setItem.call(localStorage, key, held);
      };
    }, keyPrefix);
  const heldWrite = (tab: Page) => tab.evaluate(() => (window as unknown as { __held: string | null }).__held !== null);
  const release = (tab: Page) => tab.evaluate(() => (window as unknown as { __release: () => void }).__release());
  const stored = <T,>(tab: Page, prefix: string) =>
    tab.evaluate((p) => JSON.parse(localStorage.getItem(`${p}_${localStorage.getItem("syncCode")}`) ?? "[]"), prefix) as Promise<T>;

  async function twoTabs(run: (other: Page) => Promise<void>) {
    const other = await suite.session.context.newPage();
    try {
      await other.goto(`${suite.url}/`);
      await other.waitForSelector("input[data-task-input]");
      // A tab that has finished loading: the code it fetches once its first
      // frame is drawn (menus, dialogs) is in before it goes offline.
      await other.waitForLoadState("networkidle");
      // Offline, so only local storage carries anything from one tab to the other.
      for (const tab of [page, other]) await setNetworkDown(tab, true);
      await run(other);
    } finally {
      await other.close();
      await setNetworkDown(page, false);
    }
  }

  it("keeps both adds, and keeps a completion, when one tab's write lands after the other's", async () => {
    await freshPage();
    await addTask("done");
    await addTask("keep");
    await twoTabs(async (other) => {
      await other.locator("[data-task-text]", { hasText: "done" }).waitFor();
      await holdWrites(other, "tasks");
      const otherInput = other.locator("input[data-task-input]");
      await otherInput.fill("from two");
      await otherInput.press("Enter");
      await expect.poll(() => heldWrite(other)).toBe(true);
      await addTask("from one");
      await row("done").getByRole("checkbox").click();
      await expect.poll(() => shownTexts()).toEqual(["from one", "keep"]);
      await release(other);
      const want = ["from one", "from two", "keep"];
      const texts = async (tab: Page) => (await shownTexts(tab)).sort();
      await expect.poll(() => texts(page)).toEqual(want);
      await expect.poll(() => texts(other)).toEqual(want);
      const inStorage = await stored<{ text: string }[]>(page, "tasks");
      expect(inStorage.map((task) => task.text).sort()).toEqual(want);
    });
  });

  it("keeps list changes of both tabs", async () => {
    await freshPage();
    await twoTabs(async (other) => {
      const openManager = async (tab: Page) => {
        await tab.locator("[data-list-selector]").click();
        await tab.getByRole("menuitem", { name: "Manage Lists" }).click();
        return tab.getByRole("dialog", { name: "Manage Task Lists" });
      };
      const colourOf = (dialog: Locator, name: string) =>
        dialog.locator("[data-list-row]", { hasText: name }).getByRole("button", { name: "Click to change color" });
      const mine = await openManager(page);
      const theirs = await openManager(other);
      await holdWrites(other, "taskLists");
      await colourOf(theirs, "Shopping").click();
      await expect.poll(() => heldWrite(other)).toBe(true);
      const workBefore = await colourOf(mine, "Work").getAttribute("data-color");
      const shoppingBefore = await colourOf(mine, "Shopping").getAttribute("data-color");
      await colourOf(mine, "Work").click();
      await expect.poll(() => colourOf(mine, "Work").getAttribute("data-color")).not.toBe(workBefore);
      const work = await colourOf(mine, "Work").getAttribute("data-color");
      const shopping = await colourOf(theirs, "Shopping").getAttribute("data-color");
      expect(shopping).not.toBe(shoppingBefore);
      await release(other);
      for (const dialog of [mine, theirs]) {
        await expect.poll(() => colourOf(dialog, "Work").getAttribute("data-color")).toBe(work);
        await expect.poll(() => colourOf(dialog, "Shopping").getAttribute("data-color")).toBe(shopping);
      }
      const lists = await stored<{ name: string; color: string }[]>(page, "taskLists");
      expect(Object.fromEntries(lists.map((list) => [list.name, list.color]))).toMatchObject({ Work: work, Shopping: shopping });
    });
  });
});

describe("focus rings by keyboard", () => {
  interface Stop {
    name: string;
    shows: boolean;
    seen: boolean;
    style: string;
  }
  /** The focused control: its name, whether it shows the kit's ring (1 px in the ring colour, no outline). */
  const focusedStop = () =>
    page.evaluate((): Stop | null => {
      const el = document.activeElement as HTMLElement | null;
      if (!el || el === document.body) return null;
      const seen = el.dataset.q7Walked === "1";
      el.dataset.q7Walked = "1";
      const style = getComputedStyle(el);
      const ring = getComputedStyle(document.documentElement).getPropertyValue("--ring").trim().split(/\s+/).join(", ");
      const outlined = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
      const name =
        el.getAttribute("aria-label") ||
        el.getAttribute("placeholder") ||
        (el.textContent ?? "").trim().slice(0, 30) ||
        el.tagName.toLowerCase();
      return {
        name: `${el.getAttribute("role") ?? el.tagName.toLowerCase()} "${name}"`,
        shows: style.boxShadow.includes(`rgb(${ring}) 0px 0px 0px 1px`) && !outlined,
        seen,
        style: `${style.boxShadow} / ${style.outlineStyle} ${style.outlineWidth}`,
      };
    });
  const forgetWalk = () => page.evaluate(() => document.querySelectorAll("[data-q7-walked]").forEach((el) => el.removeAttribute("data-q7-walked")));

  /** Presses `key` until the focus comes back to a control it has been on; returns every control passed. */
  async function walk(key: string, fromHere = false, limit = 60): Promise<Stop[]> {
    await forgetWalk();
    const stops: Stop[] = [];
    const start = fromHere ? await focusedStop() : null;
    if (start) stops.push(start);
    for (let i = 0; i < limit; i += 1) {
      await page.keyboard.press(key);
      let stop = await focusedStop();
      // The focus may move a moment after the key (menus move it on their next frame).
      for (let wait = 0; stop?.seen && wait < 10; wait += 1) {
        await page.waitForTimeout(50);
        stop = await focusedStop();
      }
      if (!stop) continue;
      if (stop.seen) break;
      stops.push(stop);
    }
    return stops;
  }
  const focusOn = async (locator: Locator) => {
    await locator.focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
  };

  it.each(["light", "dark"] as const)("shows the kit's ring on every control of the task page (%s theme)", async (theme) => {
    await openWithPlainAndPinnedRow(theme);
    const stops: Stop[] = [];
    const names = () => stops.map((stop) => stop.name);

    // The page itself, front to back.
    await page.locator("body").click({ position: { x: 1, y: 1 } });
    stops.push(...(await walk("Tab")));
    // Every menu of the page, item by item.
    const triggers = await page.locator("[aria-haspopup=menu]").all();
    expect(triggers.length).toBeGreaterThan(0);
    for (const trigger of triggers) {
      if (!(await trigger.isVisible())) continue;
      await focusOn(trigger);
      await expect.poll(() => trigger.evaluate((el) => el === document.activeElement)).toBe(true);
      // ArrowDown opens every menu (Enter on the sync button syncs) and focuses its first item.
      await page.keyboard.press("ArrowDown");
      await page.getByRole("menu").waitFor();
      stops.push(...(await walk("ArrowDown", true)));
      await page.keyboard.press("Escape");
      await page.getByRole("menu").waitFor({ state: "detached" });
    }
    // A row being edited.
    await row("plain row").locator("[data-task-text]").dblclick();
    await page.getByRole("textbox", { name: "Edit task" }).waitFor();
    // Back to the check box, so the walk reaches the editor first and by keyboard.
    await page.keyboard.press("Shift+Tab");
    stops.push(...(await walk("Tab")).filter((stop) => /Edit task|Save|Cancel/.test(stop.name)));
    await page.getByRole("textbox", { name: "Edit task" }).press("Escape");
    // The list manager, with its create row and a delete confirmation.
    await page.locator("[data-list-selector]").click();
    await page.getByRole("menuitem", { name: "Manage Lists" }).click();
    const manager = page.getByRole("dialog", { name: "Manage Task Lists" });
    await manager.waitFor();
    stops.push(...(await walk("Tab")));
    await manager.getByRole("button", { name: "Add List" }).click();
    await manager.getByPlaceholder("List name...").waitFor();
    stops.push(...(await walk("Tab")));
    await manager.getByRole("button", { name: "Close" }).first().click();
    const last = manager.locator("[data-list-row]").last();
    await last.hover();
    await last.getByRole("button", { name: "Delete list" }).click();
    await page.getByRole("alertdialog").waitFor();
    stops.push(...(await walk("Tab")));
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await manager.waitFor({ state: "detached" });
    // The quick-add sheet.
    await page.getByRole("button", { name: "Add new task" }).click();
    await page.getByRole("dialog", { name: "New Task" }).waitFor();
    stops.push(...(await walk("Tab")));
    await page.keyboard.press("Escape");
    // The undo toast.
    await row("plain row").getByRole("checkbox").click();
    await page.getByRole("button", { name: "Undo" }).waitFor();
    await focusOn(page.getByRole("button", { name: "Undo" }));
    stops.push(...(await walk("Tab")).filter((stop) => /Undo|Dismiss/.test(stop.name)));

    // Each kind of control was walked...
    for (const wanted of [
      /Show All Tasks/,
      /button "All Tasks/,
      /input "Add a task"/,
      /Drag to reorder/,
      /checkbox "Complete task: plain row"/,
      /Unpin task/,
      /Pin task/,
      /menuitem "Manage Lists"/,
      /Edit task/,
      /Click to change color/,
      /list name/i,
      /Delete List/,
      /Add new task|New Task/,
      /Undo/,
    ]) {
      expect(names().some((name) => wanted.test(name)), `${wanted} walked in ${JSON.stringify(names())}`).toBe(true);
    }
    // ...and every one shows the ring.
    expect(stops.filter((stop) => !stop.shows).map((stop) => `${stop.name}: ${stop.style}`)).toEqual([]);
  });
});

describe("the page frame and the empty task area", () => {
  it("puts the gear, the sync button, \"Decrypting...\" and the hide button in that order", async () => {
    await freshPage();
    for (let i = 1; i <= 6; i += 1) await addTask(`row ${i}`);
    // The indicator shows only while a sync decrypts many rows: its place is taken when it appears.
    await page.evaluate(() => {
      const w = window as unknown as { __headerOrder: string[] | null };
      w.__headerOrder = null;
      const names = [
        ["gear", "[data-settings-trigger]"],
        ["sync", "[data-sync-button]"],
        ["decrypting", "[data-decrypting]"],
        ["hide", 'header button[title="Minimize"]'],
      ] as const;
      const observer = new MutationObserver(() => {
        if (w.__headerOrder || !document.querySelector("[data-decrypting]")) return;
        const found = names.map(([name, selector]) => [name, document.querySelector(selector)] as const);
        w.__headerOrder = found
          .filter(([, node]) => node !== null)
          .sort(([, a], [, b]) => (a!.compareDocumentPosition(b!) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))
          .map(([name]) => name);
        observer.disconnect();
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __headerOrder: string[] | null }).__headerOrder), { timeout: 20_000 })
      .toEqual(["gear", "sync", "decrypting", "hide"]);
  });

  it("shows a first start's three lists, each as \"Name (0)\" with its drop zone, and no empty line", async () => {
    await freshPage();
    const labels = page.locator(".task-group-label");
    await expect.poll(() => labels.allTextContents(), { timeout: 20_000 }).toEqual(["Personal (0)", "Work (0)", "Shopping (0)"]);
    expect(await page.getByText("Drop tasks here").count()).toBe(3);
    expect(await page.getByText("No tasks yet").count()).toBe(0);
    expect(await page.locator("[data-task-area]").textContent()).not.toContain("press");
  });
});

describe("dark theme colours", () => {
  it("are the theme's own: variables, default border, check box, pinned row and pin marks", async () => {
    await openWithPlainAndPinnedRow("dark");
    await row("plain row").hover();
    await row("plain row").getByRole("button", { name: "Pin task" }).waitFor();
    const seen = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const variable = (name: string) => root.getPropertyValue(name).trim();
      const style = (selector: string, property: string) => {
        const el = document.querySelector(selector);
        return el ? getComputedStyle(el).getPropertyValue(property) : "missing";
      };
      // An element with a border and no colour of its own.
      const probe = document.createElement("div");
      probe.style.borderStyle = "solid";
      probe.style.borderWidth = "1px";
      document.querySelector("main")?.appendChild(probe);
      const defaultBorder = getComputedStyle(probe).borderTopColor;
      probe.remove();
      const plainBox = '[data-task-id][data-pinned="false"] [role="checkbox"]';
      return {
        "--border": variable("--border"),
        "--ring": variable("--ring"),
        "--pinned-row-bg": variable("--pinned-row-bg"),
        "default border": defaultBorder,
        "check box border": style(plainBox, "border-top-color"),
        "check box fill": style(plainBox, "background-color"),
        "pinned row": style('[data-task-id][data-pinned="true"]', "background-color"),
        "pin mark, pinned": style('button[aria-label="Unpin task"] svg path', "stroke"),
        "pin mark fill, pinned": style('button[aria-label="Unpin task"] svg path', "fill"),
        "pin mark, not pinned": style('button[aria-label="Pin task"] svg path', "stroke"),
      };
    });
    expect(seen).toEqual({
      "--border": "38 38 38",
      "--ring": "82 82 82",
      "--pinned-row-bg": "61 58 49",
      "default border": "rgb(229, 231, 235)",
      "check box border": "rgb(75, 85, 99)",
      "check box fill": "rgb(31, 41, 55)",
      "pinned row": "rgb(61, 58, 49)",
      "pin mark, pinned": "rgb(245, 158, 11)",
      "pin mark fill, pinned": "rgb(245, 158, 11)",
      "pin mark, not pinned": "rgb(115, 115, 115)",
    });
  });
});

describe("dark theme reminder marks", () => {
  // Chromium is no desktop shell: a stand-in that keeps what it is handed brings the reminder buttons.
  const STAND_IN_SHELL = `
    window.__held = {};
    window.__Q7_SHELL__ = {
      invoke(cmd, args) {
        if (cmd === "schedule_reminder") { window.__held[args.reminder.id] = args.reminder; return Promise.resolve(args.reminder.id); }
        if (cmd === "get_pending_reminders") return Promise.resolve(Object.values(window.__held).map((r) => ({ id: r.id })));
        return Promise.resolve(null);
      },
      listen() { return Promise.resolve(() => {}); },
      emit() { return Promise.resolve(); },
    };
  `;

  it("are orange with a reminder and grey without, as in the light theme", async () => {
    const { session, page: own } = await suite.browser();
    await session.context.addInitScript(STAND_IN_SHELL);
    const code = newSyncCode();
    const task = (id: string, text: string, order: number) => ({
      id, text, createdAt: 1, updatedAt: 1, textUpdatedAt: 1, isPinned: false, sort_order: order, isDirty: false,
    });
    const reminder = {
      id: "rem_1765843200000_abc",
      taskClientId: "task_1765843200000_withreminder",
      taskText: "with reminder",
      fireDate: new Date(Date.now() + 86_400_000).toISOString(),
      createdAt: new Date().toISOString(),
    };
    await freshTaskPage(own, suite.url, {
      syncCode: code,
      theme: "dark",
      [`tasks_${code}`]: JSON.stringify([task("task_1765843200000_withreminder", "with reminder", 0), task("task_1765843200000_withoutreminder", "without", 1)]),
      "q7-reminders": JSON.stringify([reminder]),
    });
    const mark = (name: string) => own.locator(`button[aria-label="${name}"] svg path`).first();
    await own.locator('[data-task-id="task_1765843200000_withoutreminder"]').hover();
    await mark("Set reminder").waitFor();
    await mark("Edit reminder").waitFor();
    const stroke = (name: string) => mark(name).evaluate((node) => getComputedStyle(node).stroke);
    expect(await stroke("Edit reminder")).toBe("rgb(255, 152, 0)");
    expect(await stroke("Set reminder")).toBe("rgb(115, 115, 115)");
  });
});

describe("dark theme before the first paint", () => {
  it.each([
    ["dark", "light", true],
    ["light", "dark", false],
    [null, "dark", true],
    [null, "light", false],
  ])("stored %j with the system %s", async (stored, scheme, dark) => {
    await page.emulateMedia({ colorScheme: scheme as "light" | "dark" });
    await page.goto(`${suite.url}/__theme-probe`);
    await page.evaluate((value) => {
      localStorage.clear();
      if (value !== null) localStorage.setItem("theme", value);
    }, stored);
    await page.reload();
    const atHead = await page.evaluate(() => (window as unknown as { __atHead: string }).__atHead);
    expect(atHead.includes("dark")).toBe(dark);
  });

  it("the task page itself is dark from its head", async () => {
    const html = readFileSync(join(outDir, "index.html"), "utf8");
    const head = html.slice(0, html.indexOf("</head>"));
    expect(head).toContain(themeInitScript);
    await page.emulateMedia({ colorScheme: "light" });
    await page.goto(`${suite.url}/`);
    await page.evaluate(() => localStorage.setItem("theme", "dark"));
    await page.addInitScript(() => {
      document.addEventListener("readystatechange", () => {
        if (document.readyState === "interactive") {
          (window as unknown as { __atParse: string }).__atParse = document.documentElement.className;
        }
      });
    });
    await page.reload();
    const atParse = await page.evaluate(() => (window as unknown as { __atParse: string }).__atParse);
    expect(atParse).toContain("dark");
  });
});
