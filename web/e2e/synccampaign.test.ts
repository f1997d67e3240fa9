// A seeded random campaign on two devices (two browser contexts) over the
// layer's stand-in: adds, edits, completions with and without undo, pins and
// reorders, with offline periods and one stand-in restart. A model keeps what the operations intend; at the end both devices
// and the database hold exactly that.
//   Q7_CAMPAIGN_SEED  the seed (printed; default 12345, "random" draws one)
//   Q7_CAMPAIGN_OPS   operations (default 45; scripts/soak-sync runs more)
import { createDecipheriv, pbkdf2Sync } from "node:crypto";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudQuery, newSyncCode, sqlLiteral, stopStandIn } from "./cloud";
import { pageSuite, setNetworkDown } from "./harness";
import { freshTaskPage } from "./taskPage";

// make test runs one fixed campaign; the soak (scripts/soak-sync) draws a new seed each run.
const SEED = process.env.Q7_CAMPAIGN_SEED === "random" ? Math.floor(Math.random() * 2 ** 31) : Number(process.env.Q7_CAMPAIGN_SEED ?? 12345);
const OPS = Number(process.env.Q7_CAMPAIGN_OPS ?? 45);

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
  list: string;
}

interface Device {
  name: string;
  page: Page;
  offline: boolean;
}

async function openDevice(name: string, code: string): Promise<Device> {
  const { page } = await suite.browser();
  // One flat list: a keyboard move stays a reorder and never crosses into another list's group.
  await freshTaskPage(page, suite.url, { syncCode: code, groupByList: "false" });
  return { name, page, offline: false };
}

function decrypt(code: string, stored: string): string {
  const key = pbkdf2Sync(code, "quiet-harbor-pepper-9", 5000, 32, "sha256");
  const [iv, data] = stored.split(":");
  const decipher = createDecipheriv("aes-256-cbc", key, Buffer.from(iv, "base64"));
  return Buffer.concat([decipher.update(Buffer.from(data, "base64")), decipher.final()]).toString("utf8");
}

type Seen = { text: string; pinned: boolean; list: string }[];
const sortSeen = (seen: Seen) => [...seen].sort((a, b) => a.text.localeCompare(b.text));

function storedTasks(code: string, listNames: Map<string, string>): Seen {
  const rows = cloudQuery<{ text: string; text_encrypted: string | null; is_pinned: boolean; list_id: string | null }>(
    `SELECT text, text_encrypted, is_pinned, list_id FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)} AND deleted IS NOT TRUE`,
  );
  return sortSeen(rows.map((r) => ({ text: r.text_encrypted ? decrypt(code, r.text_encrypted) : r.text, pinned: r.is_pinned === true, list: listNames.get(r.list_id ?? "") ?? "?" })));
}

async function deviceTasks(device: Device, code: string, listNames: Map<string, string>): Promise<Seen> {
  const tasks = await device.page.evaluate((c) => JSON.parse(localStorage.getItem(`tasks_${c}`) ?? "[]"), code);
  return sortSeen(
    (tasks as { text: string; isPinned?: boolean; list_id?: string | null }[]).map((t) => ({ text: t.text, pinned: t.isPinned === true, list: listNames.get(t.list_id ?? "") ?? "?" })),
  );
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

/** Keys of the tasks a device shows right now (a windowed list shows only some). */
async function shownKeys(page: Page): Promise<string[]> {
  const texts = await page.locator("[data-task-text]").allTextContents();
  return texts.map((text) => /^\[(k\d+)\]/.exec(text)?.[1]).filter((key): key is string => Boolean(key));
}

describe("a seeded random campaign on two devices", () => {
  it(`ends with both devices and the database holding what the operations intend (seed ${SEED}, ${OPS} operations)`, async () => {
    console.log(`sync campaign: seed ${SEED}, ${OPS} operations (Q7_CAMPAIGN_SEED=${SEED} repeats it)`);
    const rng = random(SEED);
    const code = newSyncCode();
    const a = await openDevice("A", code);
    const b = await openDevice("B", code);
    const devices = [a, b];
    const lists = () =>
      cloudQuery<{ id: string; name: string; name_encrypted: string | null }>(
        `SELECT id, name, name_encrypted FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)} AND deleted IS NOT TRUE`,
      ).map((l) => ({ id: l.id, name: l.name_encrypted ? decrypt(code, l.name_encrypted) : l.name }));
    await expect.poll(() => lists().length, { timeout: 30_000 }).toBe(3);
    const listNames = new Map(lists().map((l) => [l.id, l.name]));
    const intended = new Map<string, Intended>();
    const trail: string[] = [];
    let serial = 0;
    let restartAt = Math.floor(OPS / 3) + rng.below(Math.max(1, Math.floor(OPS / 3)));
    let startAgain: (() => void) | null = null;
    let downFor = 0;

    const act = async (device: Device, what: string, run: () => Promise<void>) => {
      trail.push(`${device.name}${device.offline ? " (offline)" : ""}: ${what}`);
      try {
        await run();
      } catch (error) {
        console.log(`seed ${SEED}; operations:\n  ${trail.join("\n  ")}`);
        throw error;
      }
      if (!device.offline) await focusSync(device);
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
      const device = rng.pick(devices);
      const { page } = device;
      const shown = (await shownKeys(page)).filter((key) => intended.has(key));
      const roll = rng.next();
      if (roll < 0.08) {
        device.offline = !device.offline;
        trail.push(`${device.name} goes ${device.offline ? "offline" : "online"}`);
        await setNetworkDown(page, device.offline);
        if (!device.offline) {
          await page.evaluate(() => localStorage.setItem("appIsOnline", "true"));
          await focusSync(device);
        }
      } else if (roll < 0.3 || shown.length < 3) {
        if (intended.size >= 30) continue;
        const key = `k${++serial}`;
        const text = `[${key}] added on ${device.name}`;
        await act(device, `add ${key}`, async () => {
          const input = page.locator("input[data-task-input]");
          await input.fill(text);
          await input.press("Enter");
          await rowOf(page, key).first().waitFor();
        });
        // New tasks go to the default list (the lowest position).
        intended.set(key, { text, pinned: false, list: "Personal" });
      } else if (roll < 0.5) {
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
      } else if (roll < 0.65) {
        const key = rng.pick(shown);
        const undo = rng.next() < 0.35;
        await act(device, `complete ${key}${undo ? " and undo" : ""}`, async () => {
          await rowOf(page, key).getByRole("checkbox").click();
          await rowOf(page, key).waitFor({ state: "detached" });
          if (undo) {
            await page.getByRole("button", { name: "Undo" }).click();
            await rowOf(page, key).waitFor();
          }
        });
        if (!undo) intended.delete(key);
      } else if (roll < 0.8) {
        const key = rng.pick(shown);
        const task = intended.get(key)!;
        const pinnedHere = (await rowOf(page, key).getAttribute("data-pinned")) === "true";
        // A pin of a task that has a row is written at once and goes back when that write fails
        // (no network, no stand-in); with both there it must stay.
        const reachable = !device.offline && !startAgain && (await page.evaluate(() => localStorage.getItem("appIsOnline"))) !== "false";
        await act(device, `${pinnedHere ? "unpin" : "pin"} ${key}`, async () => {
          await rowOf(page, key).hover();
          await rowOf(page, key).getByRole("button", { name: pinnedHere ? "Unpin task" : "Pin task" }).click();
          await page.waitForTimeout(reachable ? 0 : 1500);
          if (reachable) await expect.poll(() => rowOf(page, key).getAttribute("data-pinned")).toBe(pinnedHere ? "false" : "true");
        });
        task.pinned = (await rowOf(page, key).getAttribute("data-pinned")) === "true";
      } else {
        const key = rng.pick(shown);
        const steps = 1 + rng.below(2);
        const up = rng.next() < 0.5;
        await act(device, `move ${key} ${steps} ${up ? "up" : "down"}`, async () => {
          const handle = rowOf(page, key).locator("[data-drag-handle]");
          await rowOf(page, key).hover();
          await handle.focus();
          await page.keyboard.press("Space");
          await page.waitForTimeout(120);
          for (let i = 0; i < steps; i++) {
            await page.keyboard.press(up ? "ArrowUp" : "ArrowDown");
            await page.waitForTimeout(80);
          }
          await page.keyboard.press("Space");
          await page.waitForTimeout(250);
        });
      }
    }

    // Everything back: the stand-in, both networks; then syncs until all agree.
    if (startAgain) startAgain();
    for (const device of devices) {
      if (device.offline) await setNetworkDown(device.page, false);
      device.offline = false;
      await device.page.evaluate(() => localStorage.setItem("appIsOnline", "true"));
    }
    // Completions still inside their undo time commit.
    await a.page.waitForTimeout(6000);
    const want = sortSeen([...intended.values()].map((t) => ({ ...t })));
    const report = () => `seed ${SEED}; operations:\n  ${trail.join("\n  ")}`;
    let last: unknown = null;
    const agreed = async () => {
      for (const device of devices) await focusSync(device);
      await a.page.waitForTimeout(1500);
      const seen = { A: await deviceTasks(a, code, listNames), B: await deviceTasks(b, code, listNames), database: storedTasks(code, listNames) };
      last = seen;
      return JSON.stringify(seen.A) === JSON.stringify(want) && JSON.stringify(seen.B) === JSON.stringify(want) && JSON.stringify(seen.database) === JSON.stringify(want);
    };
    const deadline = Date.now() + 60_000;
    let ok = false;
    while (!ok && Date.now() < deadline) ok = await agreed();
    if (!ok) console.log(report());
    expect(last, report()).toEqual({ A: want, B: want, database: want });
    expect(await deviceOrder(b, code), report()).toEqual(await deviceOrder(a, code));
  }, Math.max(300_000, OPS * 4000));
});
