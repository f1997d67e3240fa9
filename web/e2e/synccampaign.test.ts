// A seeded random campaign on two devices (two browser contexts) over the
// layer's stand-in: adds, edits, completions with and without undo, pins,
// reorders and moves between lists in the grouped view, and list changes in the
// list manager (add, rename, recolour, reorder, delete), with offline periods and
// one stand-in restart; and the road ends seen in use: a list deleted while the
// other device shows it alone, a third device that links
// and leaves its "Sync Activated" dialog open for seconds, a list renamed on one
// device while the other (not yet seeing it) changes another list, and the program
// ended (killed, or its page gone) within a completion's undo time. A model keeps what the operations intend; at the end both
// devices and the database hold exactly that: the same lists, and each task in
// its list.
//   Q7_CAMPAIGN_SEED  the seed (printed; default 12345, "random" draws one)
//   Q7_CAMPAIGN_OPS   operations (default 45; scripts/soak-sync runs more)
import { createDecipheriv, pbkdf2Sync } from "node:crypto";
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { nextPaletteColor } from "../app/tasks/palette";
import { cloudQuery, newSyncCode, sqlLiteral, stopStandIn } from "./cloud";
import { pageSuite, setNetworkDown } from "./harness";
import { closeListManager, deleteList, endProgram, freshTaskPage, listManagerRow, openListManager } from "./taskPage";

// make test runs one fixed campaign; the soak (scripts/soak-sync) draws a new seed each run.
const SEED = process.env.Q7_CAMPAIGN_SEED === "random" ? Math.floor(Math.random() * 2 ** 31) : Number(process.env.Q7_CAMPAIGN_SEED ?? 12345);
const OPS = Number(process.env.Q7_CAMPAIGN_OPS ?? 45);
const LIST_CHANGES = ["add", "rename", "recolour", "reorder", "delete"] as const;
type ListChange = (typeof LIST_CHANGES)[number];

const suite = pageSuite({ browser: false });

/** mulberry32: small, seedable, good enough to pick operations. */
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    below: (n: number) => Math.floor(next() * n),
    pick: <T>(items: readonly T[]) => items[Math.floor(next() * items.length)],
  };
}

interface Intended {
  text: string;
  pinned: boolean;
  /** The list's id. */
  list: string;
  /**
   * Set while the task's list is deleted: the list sync brings it to the default
   * list of its time, any of these. Also set, with its own list among them, when the
   * deleting device still showed it in the deleted list: the later of the two list
   * changes (the move the deleting device had not seen, or the deletion's) stands.
   */
  rehomedTo?: Set<string>;
}

interface ModelList {
  id: string;
  name: string;
  color: string;
  position: number;
  deleted: boolean;
}

interface Device {
  name: string;
  page: Page;
  offline: boolean;
  console: string[];
  /** When the campaign last changed a task or list here (the page's quiet period counts from it). */
  lastActionAt: number;
}

async function openDevice(name: string, code: string): Promise<Device> {
  const { page, console } = await suite.browser();
  // The grouped view (the default): a move past a group's edge lands in the next list.
  await freshTaskPage(page, suite.url, { syncCode: code });
  return { name, page, offline: false, console, lastActionAt: 0 };
}

function decrypt(code: string, stored: string): string {
  const key = pbkdf2Sync(code, "quiet-harbor-pepper-9", 5000, 32, "sha256");
  const [iv, data] = stored.split(":");
  const decipher = createDecipheriv("aes-256-cbc", key, Buffer.from(iv, "base64"));
  return Buffer.concat([decipher.update(Buffer.from(data, "base64")), decipher.final()]).toString("utf8");
}

type Seen = { text: string; pinned: boolean; list: string }[];
const sortSeen = (seen: Seen) => [...seen].sort((a, b) => a.text.localeCompare(b.text));

/** The code's list rows, names decrypted, deleted ones included. */
function storedLists(code: string): ModelList[] {
  return cloudQuery<{ id: string; name: string; name_encrypted: string | null; color: string; position: number | null; deleted: boolean | null }>(
    `SELECT id, name, name_encrypted, color, position, deleted FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)} ORDER BY position, created_at`,
  ).map((l) => ({ id: l.id, name: l.name_encrypted ? decrypt(code, l.name_encrypted) : l.name, color: l.color, position: l.position ?? 0, deleted: l.deleted === true }));
}

/** The live lists as shown: names and colours in order. */
const shownLists = (lists: readonly { name: string; color: string; position?: number; deleted?: boolean }[]) =>
  lists
    .filter((l) => !l.deleted)
    .map((l, index) => ({ l, index }))
    .sort((a, b) => (a.l.position ?? 0) - (b.l.position ?? 0) || a.index - b.index)
    .map(({ l }) => `${l.name} ${l.color}`);

function storedTasks(code: string): { text: string; pinned: boolean; list: string }[] {
  const rows = cloudQuery<{ text: string; text_encrypted: string | null; is_pinned: boolean; list_id: string | null }>(
    `SELECT text, text_encrypted, is_pinned, list_id FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)} AND deleted IS NOT TRUE`,
  );
  return rows.map((r) => ({ text: r.text_encrypted ? decrypt(code, r.text_encrypted) : r.text, pinned: r.is_pinned === true, list: r.list_id ?? "" }));
}

async function deviceTasks(device: Device, code: string): Promise<{ text: string; pinned: boolean; list: string }[]> {
  const tasks = await device.page.evaluate((c) => JSON.parse(localStorage.getItem(`tasks_${c}`) ?? "[]"), code);
  return (tasks as { text: string; isPinned?: boolean; list_id?: string | null }[]).map((t) => ({ text: t.text, pinned: t.isPinned === true, list: t.list_id ?? "" }));
}

async function deviceLists(device: Device, code: string): Promise<{ id: string; name: string; color: string; position?: number; deleted?: boolean }[]> {
  return device.page.evaluate((c) => JSON.parse(localStorage.getItem(`taskLists_${c}`) ?? "[]"), code);
}

/** The list a device gives a new task when it cannot ask the database: its own lowest position. */
async function localDefault(device: Device, code: string): Promise<string | undefined> {
  const lists = (await deviceLists(device, code)).filter((l) => !l.deleted);
  return lists.map((l, index) => ({ l, index })).sort((a, b) => (a.l.position ?? 0) - (b.l.position ?? 0) || a.index - b.index)[0]?.l.id;
}

async function deviceListOf(device: Device, code: string, key: string): Promise<string | undefined> {
  const tasks = await deviceTasks(device, code);
  const task = tasks.find((t) => t.text.startsWith(`[${key}]`));
  return task ? task.list : undefined;
}

/** The order a device shows its tasks in, read from its storage. */
async function deviceOrder(device: Device, code: string): Promise<string[]> {
  return device.page.evaluate((c) => {
    const tasks = JSON.parse(localStorage.getItem(`tasks_${c}`) ?? "[]") as { text: string; isPinned?: boolean; pinOrder?: number; sort_order?: number; createdAt: number }[];
    const pinned = tasks.filter((t) => t.isPinned).sort((a, b) => (a.pinOrder ?? 0) - (b.pinOrder ?? 0));
    const rest = tasks.filter((t) => !t.isPinned).sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0) || a.createdAt - b.createdAt);
    return [...pinned, ...rest].map((t) => t.text);
  }, code);
}

async function focusSync(device: Device) {
  await device.page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

const rowOf = (page: Page, key: string) => page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: `[${key}]` }) });

/** Puts the pointer on a row from outside it, so the row sees it enter (a closed dialog may have left it there unseen). */
async function hoverRow(page: Page, key: string) {
  await page.mouse.move(0, 0);
  await rowOf(page, key).hover();
}

/**
 * Scrolls the task area, from its top, until the row of `key` is rendered: the
 * list renders only the rows near the view, and a pin moves a row to the top
 * of its group, maybe far from where the view is. True when it had to scroll.
 */
async function revealRow(page: Page, key: string): Promise<boolean> {
  const row = rowOf(page, key);
  if ((await row.count()) > 0) return false;
  const scroller = page.locator("[data-task-scroll]");
  await scroller.evaluate((node) => (node.scrollTop = 0));
  for (let step = 0; step < 100; step++) {
    await page.waitForTimeout(100);
    if ((await row.count()) > 0) return true;
    const moved = await scroller.evaluate((node) => {
      const before = node.scrollTop;
      node.scrollTop += node.clientHeight * 0.7;
      return node.scrollTop !== before;
    });
    if (!moved) break;
  }
  return true;
}

/** Keys of the tasks a device shows right now (a windowed list shows only some). */
async function shownKeys(page: Page): Promise<string[]> {
  const texts = await page.locator("[data-task-text]").allTextContents();
  return texts.map((text) => /^\[(k\d+)\]/.exec(text)?.[1]).filter((key): key is string => Boolean(key));
}

/** The list group each shown task is in on a device: key -> list id. */
async function shownGroups(page: Page): Promise<Map<string, string>> {
  const pairs = await page.evaluate(() =>
    [...document.querySelectorAll("[data-task-id]")].map((row) => [
      /^\[(k\d+)\]/.exec(row.querySelector("[data-task-text]")?.textContent ?? "")?.[1] ?? "",
      row.closest("section[data-group]")?.getAttribute("data-group") ?? "",
    ]),
  );
  return new Map(pairs.filter(([key]) => key) as [string, string][]);
}

/** What a drag area's live region says last. */
const announced = (scope: Page | Locator) => scope.locator('[id^="DndLiveRegion-"]').first().textContent().then((text) => text ?? "");

/** A keyboard drag of the focused item, `steps` places up or down; returns what the drag area's live region says then. */
async function keyboardDrag(page: Page, steps: number, up: boolean, area: Locator): Promise<string> {
  await page.keyboard.press("Space");
  await page.waitForTimeout(150);
  for (let i = 0; i < steps; i++) {
    await page.keyboard.press(up ? "ArrowUp" : "ArrowDown");
    await page.waitForTimeout(100);
  }
  await page.keyboard.press("Space");
  await page.waitForTimeout(300);
  return announced(area);
}

/** Lines of a device's console that say its list sync ran through. */
const listSyncsDone = (device: Device) => device.console.filter((line) => line.includes("[TaskListSync] Completed successfully")).length;

/**
 * A planned list change goes from a device that has just taken the code's lists
 * (past its quiet period, one list sync run through), so the model knows the
 * names it shows. False when none ran (the change is left out). The list changes
 * on both devices (crossListChanges) leave the second device out of this on purpose.
 */
async function takeCodeLists(device: Device): Promise<boolean> {
  const wait = device.lastActionAt + 10_500 - Date.now();
  if (wait > 0) await device.page.waitForTimeout(wait);
  const before = listSyncsDone(device);
  for (let i = 0; i < 20 && listSyncsDone(device) <= before; i++) {
    if (i % 3 === 0) await focusSync(device);
    await device.page.waitForTimeout(500);
  }
  return listSyncsDone(device) > before;
}

/** Where each place's tasks and lists differ from what was intended, one line each. */
function differences(seen: unknown, wantLists: string[], want: Seen): string {
  const places = seen as Record<string, Seen> & { lists: Record<string, string[]> };
  const line = (item: unknown) => JSON.stringify(item);
  const lines: string[] = [];
  for (const place of ["A", "B", "database"]) {
    const have = (places[place] ?? []).map(line);
    const wanted = want.map(line);
    for (const item of wanted) if (!have.includes(item)) lines.push(`  ${place} lacks ${item}`);
    for (const item of have) if (!wanted.includes(item)) lines.push(`  ${place} has ${item}`);
    const lists = places.lists?.[place] ?? [];
    if (line(lists) !== line(wantLists)) lines.push(`  ${place}'s lists ${line(lists)}, intended ${line(wantLists)}`);
  }
  return lines.join("\n") || "  (no difference: only the order differs)";
}

describe("a seeded random campaign on two devices", () => {
  it(`ends with both devices and the database holding what the operations intend (seed ${SEED}, ${OPS} operations)`, async () => {
    console.log(`sync campaign: seed ${SEED}, ${OPS} operations (Q7_CAMPAIGN_SEED=${SEED} repeats it)`);
    const rng = random(SEED);
    const code = newSyncCode();
    const a = await openDevice("A", code);
    const b = await openDevice("B", code);
    const devices = [a, b];
    await expect.poll(() => storedLists(code).length, { timeout: 30_000 }).toBe(3);
    const lists = new Map(storedLists(code).map((l) => [l.id, l]));
    const liveLists = () => [...lists.values()].filter((l) => !l.deleted).sort((x, y) => x.position - y.position);
    const defaultId = () => liveLists()[0].id;
    const intended = new Map<string, Intended>();
    const trail: string[] = [];
    /** What a failure says: the seed and every step so far. */
    const report = () => `seed ${SEED}; operations:\n  ${trail.join("\n  ")}`;
    /** The last console lines of both devices, for a failure's cause. */
    const consoleTails = () => devices.map((d) => `${d.name}'s last console lines:\n  ${d.console.slice(-80).join("\n  ")}`).join("\n");
    let serial = 0;
    let listSerial = 0;
    let restartAt = Math.floor(OPS / 3) + rng.below(Math.max(1, Math.floor(OPS / 3)));
    let startAgain: (() => void) | null = null;
    let downFor = 0;
    const tally = new Map<string, number>();
    const count = (what: string) => tally.set(what, (tally.get(what) ?? 0) + 1);

    /** A task goes into a list; into a deleted one, it waits for the list sync to bring it to the default list. */
    const assign = (task: Intended, listId: string) => {
      task.list = listId;
      task.rehomedTo = lists.get(listId)?.deleted === false ? undefined : new Set([defaultId()]);
    };
    /** The default list changed: tasks still waiting may land in the new one. */
    const defaultMaybeChanged = () => {
      for (const task of intended.values()) task.rehomedTo?.add(defaultId());
    };

    const act = async (device: Device, what: string, run: () => Promise<void>) => {
      trail.push(`${device.name}${device.offline ? " (offline)" : ""}: ${what}`);
      try {
        await run();
      } catch (error) {
        console.log(`${report()}\n${consoleTails()}`);
        throw error;
      }
      device.lastActionAt = Date.now();
      if (!device.offline) await focusSync(device);
    };

    /** Renames (or recolours) a list in a device's manager, by the name that device shows. */
    const editInManager = async (page: Page, shownName: string, kind: "rename" | "recolour", name: string, target: ModelList) => {
      const dialog = await openListManager(page);
      const row = listManagerRow(dialog, shownName);
      if (kind === "rename") {
        await row.hover();
        await row.getByRole("button", { name: "Rename list" }).click();
        await dialog.getByRole("textbox", { name: "List name" }).fill(name);
        await dialog.getByRole("textbox", { name: "List name" }).press("Enter");
        await listManagerRow(dialog, name).waitFor();
        target.name = name;
      } else {
        const colour = row.getByRole("button", { name: "Click to change color" });
        const from = (await colour.getAttribute("data-color")) ?? target.color;
        await colour.click();
        target.color = nextPaletteColor(from);
        await expect.poll(() => colour.getAttribute("data-color")).toBe(target.color);
      }
      await closeListManager(page);
    };

    /**
     * A rename on one device, and within 2 s a change of another list on the
     * other, which has not seen the rename: both stand everywhere.
     */
    const crossListChanges = async (maker: Device, other: Device): Promise<boolean> => {
      if (!(await takeCodeLists(maker))) return false;
      const known = new Map((await deviceLists(other, code)).filter((l) => !l.deleted).map((l) => [l.id, l.name]));
      const candidates = liveLists().filter((l) => known.has(l.id));
      if (candidates.length < 2) return false;
      const renamed = rng.pick(candidates);
      const second = rng.pick(candidates.filter((l) => l !== renamed));
      const secondKind = rng.next() < 0.5 ? "rename" : "recolour";
      const name = `R${++listSerial}`;
      await act(maker, `list rename ${renamed.name} to ${name}`, () => editInManager(maker.page, renamed.name, "rename", name, renamed));
      const otherName = secondKind === "rename" ? `R${++listSerial}` : "";
      await act(other, `list ${secondKind} ${second.name}${otherName ? ` to ${otherName}` : ""} (the rename of ${name} not seen yet)`, () =>
        editInManager(other.page, known.get(second.id)!, secondKind, otherName, second),
      );
      count("list changes on both devices");
      defaultMaybeChanged();
      const want = shownLists(liveLists());
      await expect.poll(() => shownLists(storedLists(code)), { timeout: 20_000, message: `both list changes reach the database; ${report()}` }).toEqual(want);
      return true;
    };

    /** Deletes a list in a device's manager (by the name it shows there); the model's tasks follow. */
    const deleteInManager = async (device: Device, target: ModelList, shownName: string) => {
      const shownIn = new Map((await deviceTasks(device, code)).map((t) => [/^\[(k\d+)\]/.exec(t.text)?.[1], t.list]));
      await deleteList(device.page, shownName);
      target.deleted = true;
      for (const [key, task] of intended) {
        if (task.list === target.id) assign(task, target.id);
        else if (shownIn.get(key) === target.id) task.rehomedTo = new Set([task.list, defaultId()]);
      }
    };

    /**
     * The other device shows one list alone (chosen in the list menu) when this
     * one deletes it: once its list sync has the deletion, the other shows all
     * tasks again, and a task typed there next shows and goes to the default list.
     */
    const deleteShownList = async (maker: Device, other: Device): Promise<boolean> => {
      if (!(await takeCodeLists(maker))) return false;
      const known = new Map((await deviceLists(other, code)).filter((l) => !l.deleted).map((l) => [l.id, l.name]));
      const candidates = liveLists().slice(1).filter((l) => known.has(l.id));
      if (candidates.length === 0) return false;
      const target = rng.pick(candidates);
      const shownName = known.get(target.id)!;
      trail.push(`${other.name}: shows list ${shownName} alone`);
      await other.page.locator("[data-list-selector]").click();
      await other.page.getByRole("menuitem", { name: new RegExp(`^${shownName}\\b`) }).click();
      await expect.poll(() => other.page.locator("[data-list-selector]").textContent(), { timeout: 5000 }).toContain(shownName);
      await act(maker, `list delete ${target.name} (shown alone on ${other.name})`, () => deleteInManager(maker, target, target.name));
      defaultMaybeChanged();
      const want = shownLists(liveLists());
      await expect.poll(() => shownLists(storedLists(code)), { timeout: 20_000, message: `the deletion reaches the database; ${report()}` }).toEqual(want);
      await expect
        .poll(
          async () => {
            await focusSync(other);
            return other.page.locator("[data-list-selector]").textContent();
          },
          { timeout: 45_000, interval: 1000, message: `${other.name} shows all tasks once the list is gone; ${report()}` },
        )
        .toContain("All Tasks");
      const key = `k${++serial}`;
      const text = `[${key}] added on ${other.name} after its list went`;
      await act(other, `add ${key} (its shown list gone)`, async () => {
        const input = other.page.locator("input[data-task-input]");
        await input.fill(text);
        await input.press("Enter");
        await rowOf(other.page, key).waitFor({ timeout: 10_000 });
      });
      const task: Intended = { text, pinned: false, list: defaultId() };
      assign(task, defaultId());
      intended.set(key, task);
      count("list deleted while the other device showed it");
      return true;
    };

    /** A new device: no code, its own default lists; it links and leaves the activation dialog open. */
    const linkThirdDevice = async () => {
      const third = await suite.browser();
      const { page } = third;
      trail.push("C: starts without a code and links");
      await freshTaskPage(page, suite.url, { syncCode: "" });
      await page.locator('[data-sync-dialog="code"]').waitFor();
      await page.getByRole("tab", { name: "Enter Code" }).click();
      await page.getByPlaceholder("XXXX-XXXX-XXXX-XXXX").fill(code);
      await page.getByRole("button", { name: "Link Device" }).click();
      await page.locator('[data-sync-dialog="activated"]').waitFor();
      const open = 7000 + rng.below(8000);
      trail.push(`  (its dialog left open ${open} ms)`);
      await page.waitForTimeout(open);
      const reloaded = page.waitForEvent("load");
      await page.keyboard.press("Escape");
      await reloaded;
      await page.waitForSelector("input[data-task-input]");
      const want = shownLists(liveLists());
      await expect.poll(() => shownLists(storedLists(code)), { timeout: 20_000, message: `the link adds no lists; ${report()}` }).toEqual(want);
      await expect
        .poll(async () => shownLists(await page.evaluate((c) => JSON.parse(localStorage.getItem(`taskLists_${c}`) ?? "[]"), code)), {
          timeout: 30_000,
          message: `the linked device shows the code's lists; ${report()}`,
        })
        .toEqual(want);
      expect(storedLists(code).filter((l) => !l.deleted && l.position === 0), report()).toHaveLength(1);
      count("device linked with its dialog left open");
      await third.close();
    };

    /** The program ends within a completion's undo time: a kill (no page events) or its page going away. */
    const endWithinUndo = async (device: Device) => {
      const how = rng.next() < 0.5 ? "killed" : "page gone";
      await device.page.waitForTimeout(300 + rng.below(1200));
      trail.push(`  (${device.name} ${how} within the undo time)`);
      device.page = await endProgram(device.page, suite.url, how === "killed" ? "crash" : "reload");
      count("program ended within an undo time");
    };

    /** The list changes, made from a device that has the code's lists; the model's lists follow. */
    const changeLists = async (device: Device, planned?: ListChange): Promise<boolean> => {
      const { page } = device;
      const live = liveLists();
      const kinds = LIST_CHANGES.filter((k) => (k !== "add" || live.length < 5) && (k !== "delete" || live.length > 1));
      const kind = planned && kinds.includes(planned) ? planned : rng.pick(kinds);
      const target = kind === "delete" ? rng.pick(live.slice(1)) : rng.pick(live);
      const started = Date.now();
      if (!(await takeCodeLists(device))) {
        trail.push(`${device.name}: list ${kind} left out (no list sync ran)`);
        count("list change left out");
        return false;
      }
      const waited = Date.now() - started;
      const name = kind === "add" || kind === "rename" ? `${kind === "add" ? "L" : "R"}${++listSerial}` : "";
      await act(device, `list ${kind} ${kind === "add" ? name : target.name}${kind === "rename" ? ` to ${name}` : ""}`, async () => {
        if (kind === "delete") {
          await deleteInManager(device, target, target.name);
          return;
        }
        if (kind === "rename" || kind === "recolour") {
          await editInManager(page, target.name, kind, name, target);
          return;
        }
        const dialog = await openListManager(page);
        const row = listManagerRow(dialog, target.name);
        if (kind === "add") {
          await dialog.getByRole("button", { name: "Add List" }).click();
          await dialog.getByPlaceholder("List name...").fill(name);
          await dialog.getByPlaceholder("List name...").press("Enter");
          await listManagerRow(dialog, name).waitFor();
          const id = await listManagerRow(dialog, name).getAttribute("data-list-row");
          // After the last one, as the page puts it: positions keep the gaps of deleted lists.
          lists.set(id!, { id: id!, name, color: "#114B5F", position: Math.max(-1, ...live.map((l) => l.position)) + 1, deleted: false });
        } else {
          // A keyboard drag in the manager; the target is the row its live region names.
          const steps = 1 + rng.below(2);
          const up = rng.next() < 0.5;
          await row.focus();
          const said = await keyboardDrag(page, steps, up, dialog);
          const over = /dropped over droppable area (\S+?)\.?$/.exec(said)?.[1];
          trail.push(`  (${said})`);
          const order = live.map((l) => l.id);
          const from = order.indexOf(target.id);
          const to = over ? order.indexOf(over) : -1;
          if (to >= 0 && to !== from) {
            order.splice(from, 1);
            order.splice(to, 0, target.id);
          }
          order.forEach((id, index) => (lists.get(id)!.position = index));
        }
        // The model keeps the order only (the save writes just the lists it changed).
        liveLists().forEach((l, index) => (l.position = index));
        await closeListManager(page);
      });
      count(`list ${kind}`);
      trail.push(`  (${waited} ms to take the code's lists, ${Date.now() - started - waited} ms for the change)`);
      defaultMaybeChanged();
      // The next device's list change reads the database: wait for this one to be written.
      const want = shownLists(liveLists());
      await expect.poll(() => shownLists(storedLists(code)), { timeout: 20_000, message: `list ${kind} reaches the database; ${report()}` }).toEqual(want);
      return true;
    };
    // Each kind of list change at least once, spread over the campaign; more come at random.
    // (within the first four fifths, so the device that makes one has time to come to rest).
    const planned = LIST_CHANGES.map((kind, i) => ({ kind, at: Math.floor(((i + 0.3) * OPS * 0.8) / LIST_CHANGES.length) }));
    /** The device that makes the next list change, left alone meanwhile until its quiet period is over. */
    let listTurn: { device: Device; planned?: (typeof planned)[number]; since: number } | null = null;
    // The road ends of use, each once, in the middle of the campaign (later when the stand-in is down).
    let linkAt = Math.floor(OPS * 0.3) + rng.below(Math.max(1, Math.floor(OPS * 0.2)));
    let crossAt = Math.floor(OPS * 0.5) + rng.below(Math.max(1, Math.floor(OPS * 0.2)));
    let shownDeleteAt = Math.floor(OPS * 0.4) + rng.below(Math.max(1, Math.floor(OPS * 0.3)));

    /** A keyboard move in the grouped view: a reorder in its list, or a move into the list the drop names. */
    const move = async (device: Device, key: string) => {
      const { page } = device;
      const steps = 1 + rng.below(2);
      const up = rng.next() < 0.5;
      const groups = await shownGroups(page);
      let said = "";
      await act(device, `move ${key} ${steps} ${up ? "up" : "down"}`, async () => {
        const handle = rowOf(page, key).locator("[data-drag-handle]");
        await hoverRow(page, key);
        await handle.focus();
        said = await keyboardDrag(page, steps, up, page.locator("[data-task-scroll]"));
      });
      trail.push(`  (${said})`);
      if (!said.includes(`"[${key}]`) || !said.includes("was dropped")) {
        // The keys came before the drag kit had the rows: a drag still open is put back.
        await page.keyboard.press("Escape");
        await page.waitForTimeout(250);
        trail.push(`  (no drop; after Escape: ${await announced(page.locator("[data-task-scroll]"))})`);
        return;
      }
      const overTask = /was dropped over task "\[(k\d+)\]/.exec(said)?.[1];
      const overEmpty = /was dropped over the empty list (.+)\.$/.exec(said)?.[1];
      let to: string | undefined;
      if (overTask && groups.has(overTask)) {
        if (groups.get(overTask) !== groups.get(key)) to = groups.get(overTask);
      } else if (overTask) {
        // The target was not drawn before the pick-up: its list is where the device put the task.
        to = await deviceListOf(device, code, key);
        trail.push(`  (target not drawn before; the device has it in ${to})`);
      }
      if (overEmpty) to = (await deviceLists(device, code)).find((l) => l.name === overEmpty && !l.deleted)?.id;
      count(to ? "move into another list" : "move in its list");
      if (to) assign(intended.get(key)!, to);
    };

    for (let op = 0; op < OPS; op++) {
      if (op === restartAt) {
        trail.push("stand-in stopped");
        startAgain = stopStandIn();
        downFor = 2 + rng.below(4);
        restartAt = -1;
      } else if (startAgain && --downFor <= 0) {
        startAgain();
        startAgain = null;
        trail.push("stand-in started again");
      }
      if (linkAt >= 0 && op >= linkAt && !startAgain && !listTurn) {
        linkAt = -1;
        await linkThirdDevice();
        continue;
      }
      if (crossAt >= 0 && op >= crossAt && !startAgain && !listTurn && devices.every((d) => !d.offline)) {
        crossAt = -1;
        const [maker, other] = [...devices].sort((x, y) => x.lastActionAt - y.lastActionAt);
        if (!(await crossListChanges(maker, other))) trail.push("list changes on both devices left out");
        continue;
      }
      if (shownDeleteAt >= 0 && op >= shownDeleteAt && !startAgain && !listTurn && devices.every((d) => !d.offline)) {
        shownDeleteAt = -1;
        const [maker, other] = [...devices].sort((x, y) => x.lastActionAt - y.lastActionAt);
        if (!(await deleteShownList(maker, other))) trail.push("deletion of the list the other device shows left out");
        continue;
      }
      let device = rng.pick(devices);
      const roll = rng.next();
      const due = planned.find((p) => p.at <= op);
      if (!listTurn && (due || (roll >= 0.68 && roll < 0.72))) {
        // List changes are made online only (offline, their outcome depends on timing), from the
        // device that has been quiet the longest; the other goes on meanwhile.
        const online = devices.filter((d) => !d.offline).sort((x, y) => x.lastActionAt - y.lastActionAt);
        if (online.length > 0) listTurn = { device: online[0], planned: due, since: op };
      }
      // After a few operations on the other device the campaign waits out the rest.
      if (listTurn && !startAgain && op - listTurn.since >= 4) await listTurn.device.page.waitForTimeout(Math.max(0, listTurn.device.lastActionAt + 10_500 - Date.now()));
      if (listTurn && !startAgain && Date.now() - listTurn.device.lastActionAt >= 10_500) {
        const { device: maker, planned: plan } = listTurn;
        listTurn = null;
        if ((await changeLists(maker, plan?.kind)) && plan) planned.splice(planned.indexOf(plan), 1);
        continue;
      }
      if (listTurn) device = devices.find((d) => d !== listTurn!.device)!;
      const { page } = device;
      const shown = (await shownKeys(page)).filter((key) => intended.has(key));
      if (roll < 0.07) {
        device.offline = !device.offline;
        trail.push(`${device.name} goes ${device.offline ? "offline" : "online"}`);
        await setNetworkDown(page, device.offline);
        if (!device.offline) {
          await page.evaluate(() => localStorage.setItem("appIsOnline", "true"));
          await focusSync(device);
        }
      } else if (roll < 0.27 || shown.length < 3) {
        if (intended.size >= 30) continue;
        const key = `k${++serial}`;
        const text = `[${key}] added on ${device.name}`;
        // A new task goes to the code's default list (the lowest position); a device that
        // cannot ask the database uses its own.
        const allowed = new Set([defaultId(), (await localDefault(device, code)) ?? ""]);
        const task: Intended = { text, pinned: false, list: defaultId() };
        await act(device, `add ${key}`, async () => {
          const input = page.locator("input[data-task-input]");
          await input.fill(text);
          await input.press("Enter");
          // Its list may be one this device has not fetched yet: then it shows after the next list sync.
          await expect.poll(() => deviceListOf(device, code, key), { timeout: 15_000 }).toBeDefined();
        });
        const landed = (await deviceListOf(device, code, key))!;
        assign(task, allowed.has(landed) ? landed : defaultId());
        intended.set(key, task);
      } else if (roll < 0.42) {
        const key = rng.pick(shown);
        const text = `[${key}] edit ${op} on ${device.name}`;
        await act(device, `edit ${key}`, async () => {
          await rowOf(page, key).locator("[data-task-text]").dblclick();
          const editor = page.getByRole("textbox", { name: "Edit task" });
          await editor.fill(text);
          await editor.press("Enter");
          await rowOf(page, key).locator("[data-task-text]", { hasText: text }).waitFor();
        });
        intended.get(key)!.text = text;
      } else if (roll < 0.55) {
        const key = rng.pick(shown);
        let undo = rng.next() < 0.35;
        // Some completions meet an end of the program within their undo time.
        const end = !undo && !device.offline && !startAgain && rng.next() < 0.3;
        await act(device, `complete ${key}${undo ? " and undo" : ""}${end ? " and end the program" : ""}`, async () => {
          await rowOf(page, key).getByRole("checkbox").click();
          await rowOf(page, key).waitFor({ state: "detached" });
          if (undo) {
            const clicked = await page
              .getByRole("button", { name: "Undo" })
              .click({ timeout: 4000 })
              .then(() => true)
              .catch(() => false);
            if (clicked) await rowOf(page, key).waitFor();
            else {
              // On a loaded machine the 5 s undo window can close before the click lands: then it is a completion.
              trail.push("  (the undo window closed before the click: completed)");
              undo = false;
            }
          }
          if (end) await endWithinUndo(device);
        });
        if (!undo) intended.delete(key);
      } else if (roll < 0.68) {
        const key = rng.pick(shown);
        const task = intended.get(key)!;
        const pinnedHere = (await rowOf(page, key).getAttribute("data-pinned")) === "true";
        // A pin of a task that has a row is written at once and goes back when that write fails
        // (no network, no stand-in); with both there it must stay.
        const reachable = !device.offline && !startAgain && (await page.evaluate(() => localStorage.getItem("appIsOnline"))) !== "false";
        await act(device, `${pinnedHere ? "unpin" : "pin"} ${key}`, async () => {
          let clicked = false;
          for (let attempt = 0; attempt < 3 && !clicked; attempt++) {
            await hoverRow(page, key);
            clicked = await rowOf(page, key)
              .getByRole("button", { name: pinnedHere ? "Unpin task" : "Pin task" })
              .click({ timeout: 5000 })
              .then(() => true)
              .catch(() => false);
          }
          if (!clicked) {
            // Nothing was clicked, so nothing changed.
            trail.push("  (the pin button did not show under the pointer: left out)");
            return;
          }
          await page.waitForTimeout(reachable ? 0 : 1500);
          if (await revealRow(page, key)) trail.push(`  (scrolled to find ${key})`);
          if (reachable) await expect.poll(() => rowOf(page, key).getAttribute("data-pinned"), { timeout: 15_000 }).toBe(pinnedHere ? "false" : "true");
        });
        await revealRow(page, key);
        // Only a change that held counts: a pin that went back (its write failed) or was
        // never clicked leaves what was intended, which this device may not have seen yet.
        const pinnedNow = (await rowOf(page, key).getAttribute("data-pinned")) === "true";
        if (pinnedNow !== pinnedHere) task.pinned = pinnedNow;
      } else {
        await move(device, rng.pick(shown));
      }
    }

    // Everything back: the stand-in, both networks; then syncs until all agree.
    if (startAgain) startAgain();
    for (const device of devices) {
      if (device.offline) await setNetworkDown(device.page, false);
      device.offline = false;
      await device.page.evaluate(() => localStorage.setItem("appIsOnline", "true"));
    }
    // Completions still inside their undo time commit, and both devices are past their quiet period.
    await a.page.waitForTimeout(Math.max(6000, Math.max(...devices.map((d) => d.lastActionAt)) + 10_500 - Date.now()));
    const nameOf = (id: string) => (lists.get(id)?.deleted === false ? lists.get(id)!.name : `deleted or unknown list ${id}`);
    const named = (seen: { text: string; pinned: boolean; list: string }[]): Seen => sortSeen(seen.map((t) => ({ ...t, list: nameOf(t.list) })));
    const wantLists = shownLists(liveLists());
    let last: unknown = null;
    let want: Seen = [];
    const agreed = async () => {
      for (const device of devices) await focusSync(device);
      await a.page.waitForTimeout(1500);
      const database = storedTasks(code);
      // A task waiting for its deleted list's tasks to move is expected where the database has it, if that is allowed.
      want = sortSeen(
        [...intended.values()].map((t) => {
          const stored = database.find((row) => row.text === t.text)?.list ?? "";
          const list = t.rehomedTo ? (t.rehomedTo.has(stored) ? stored : [...t.rehomedTo][0]) : t.list;
          return { text: t.text, pinned: t.pinned, list: nameOf(list) };
        }),
      );
      const seen = {
        A: named(await deviceTasks(a, code)),
        B: named(await deviceTasks(b, code)),
        database: named(database),
        lists: { A: shownLists(await deviceLists(a, code)), B: shownLists(await deviceLists(b, code)), database: shownLists(storedLists(code)) },
      };
      last = seen;
      return JSON.stringify(seen) === JSON.stringify({ A: want, B: want, database: want, lists: { A: wantLists, B: wantLists, database: wantLists } });
    };
    console.log(`sync campaign (seed ${SEED}): ${[...tally].map(([what, n]) => `${n} ${what}`).join(", ")}`);
    const deadline = Date.now() + 60_000;
    let ok = false;
    while (!ok && Date.now() < deadline) ok = await agreed();
    // The console keeps this even when a retry passes (the failed expectation's diff is not kept then).
    if (!ok) console.log(`${report()}\nseen at the end, where it differs from what was intended:\n${differences(last, wantLists, want)}\n${consoleTails()}`);
    expect(last, report()).toEqual({ A: want, B: want, database: want, lists: { A: wantLists, B: wantLists, database: wantLists } });
    expect(await deviceOrder(b, code), report()).toEqual(await deviceOrder(a, code));
  }, Math.max(300_000, OPS * 5000));
});
