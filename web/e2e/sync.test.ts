// Two devices (two browser contexts) on one sync code over the layer's
// stand-in and PostgreSQL.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudExec, cloudQuery, newSyncCode as newCode, sqlLiteral, stopStandIn } from "./cloud";
import { dragOnto, pageSuite, setNetworkDown } from "./harness";
import { addTask, deleteList, freshTaskPage, listNames } from "./taskPage";

const suite = pageSuite({ browser: false });

async function device(code: string, watch?: (page: Page) => void): Promise<Page> {
  const { page } = await suite.browser();
  watch?.(page);
  await freshTaskPage(page, suite.url, { syncCode: code });
  return page;
}

/** The focus sync, as when the window gains focus. */
async function focusSync(page: Page) {
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

const texts = (page: Page) => page.locator("[data-task-text]").allTextContents();

const syncState = (page: Page) => page.locator("[data-sync-button]").getAttribute("data-sync-state");

const row = (page: Page, text: string) => page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: text }) });

/** Two devices on a new code, both showing two tasks added on the first. */
async function twoDevicesSharing(first: string, second: string) {
  const code = newCode();
  const a = await device(code);
  const b = await device(code);
  await addTask(a, first);
  await addTask(a, second);
  await focusSync(a);
  await eventually(() => texts(b)).toEqual([second, first]);
  return { code, a, b };
}

/** Lifts a page's network cut and its offline mark. */
async function backOnline(page: Page) {
  await setNetworkDown(page, false);
  await page.evaluate(() => localStorage.setItem("appIsOnline", "true"));
}
const eventually = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, { timeout, interval: 250 });

function storedRows(code: string) {
  return cloudQuery<{ client_id: string; text: string; text_encrypted: string | null; deleted: boolean; list_id: string | null; sort_order: number; is_pinned: boolean }>(
    `SELECT client_id, text, text_encrypted, deleted, list_id, sort_order, is_pinned FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)} ORDER BY created_at`,
  );
}

function opensslDecrypt(code: string, stored: string): string {
  const key = execFileSync("openssl", [
    "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", `pass:${code}`,
    "-kdfopt", "salt:quiet-harbor-pepper-9", "-kdfopt", "iter:5000", "PBKDF2",
  ]).toString().trim().replace(/:/g, "").toLowerCase();
  const [iv, data] = stored.split(":");
  const dir = mkdtempSync(join(tmpdir(), "q7-sync-"));
  try {
    writeFileSync(join(dir, "c.bin"), Buffer.from(data, "base64"));
    return execFileSync("openssl", ["enc", "-d", "-aes-256-cbc", "-K", key, "-iv", Buffer.from(iv, "base64").toString("hex"), "-in", join(dir, "c.bin")]).toString("utf8");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The texts of one list's group in the grouped view. */
const groupTexts = (page: Page, list: string) =>
  page.locator("section[data-group]", { has: page.getByRole("button", { name: new RegExp(`^${list} \\(`) }) }).locator("[data-task-text]").allTextContents();

/** Moves a task one place up or down with the keyboard, as the drag handle offers. */
async function moveByKeyboard(page: Page, text: string, key: "ArrowUp" | "ArrowDown") {
  await row(page, text).hover();
  await row(page, text).locator("[data-drag-handle]").focus();
  await page.keyboard.press("Space");
  await page.waitForTimeout(150);
  await page.keyboard.press(key);
  await page.waitForTimeout(150);
  await page.keyboard.press("Space");
  await page.waitForTimeout(300);
}

async function dragToEmptyList(page: Page, text: string) {
  await row(page, text).hover();
  await dragOnto(row(page, text).locator("[data-drag-handle]"), page.locator("[data-empty-list]").first());
}

async function editTask(page: Page, from: string, to: string) {
  await row(page, from).locator("[data-task-text]").dblclick();
  const editor = page.getByRole("textbox", { name: "Edit task" });
  await editor.fill(to);
  await editor.press("Enter");
  await row(page, to).waitFor();
}

/** Presses the sync button until `read` gives what is expected (a sync may be refused while one runs). */
async function syncUntil<T>(page: Page, read: () => Promise<T> | T, expected: T) {
  await eventually(async () => {
    if ((await syncState(page)) !== "syncing") await page.locator("[data-sync-button]").click();
    return read();
  }, 60_000).toEqual(expected);
}

// Two browsers and the stand-in on a shared machine: scenarios get room.
const SCENARIO_MS = 180_000;

describe("two devices on one code", () => {
  it("see each other's adds, edits, pins, moves and completions, stored only encrypted", async () => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    await addTask(a, "alpha from A");
    await focusSync(a);
    await eventually(() => texts(b)).toContain("alpha from A");

    const [stored] = storedRows(code);
    expect(stored.text).toBe("[ENCRYPTED]");
    expect(stored.text_encrypted).toMatch(/^[A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$/);
    expect(opensslDecrypt(code, stored.text_encrypted!)).toBe("alpha from A");

    // Edit on B, seen on A.
    await row(b, "alpha from A").locator("[data-task-text]").dblclick();
    const editor = b.getByRole("textbox", { name: "Edit task" });
    await editor.fill("alpha edited on B");
    await editor.press("Enter");
    await eventually(() => texts(a)).toContain("alpha edited on B");

    // A second task, pinned on A, seen pinned on B.
    await addTask(a, "beta from A");
    await focusSync(a);
    await eventually(() => texts(b)).toContain("beta from A");
    await row(a, "beta from A").hover();
    await row(a, "beta from A").getByRole("button", { name: "Pin task" }).click();
    await eventually(() => row(b, "beta from A").getAttribute("data-pinned")).toBe("true");

    // Complete on B: gone on A, and stays gone after A syncs again.
    await row(b, "alpha edited on B").getByRole("checkbox").click();
    await eventually(() => texts(a), 30_000).not.toContain("alpha edited on B");
    // A focus sync is skipped while another runs: let A go idle first, so
    // the check below reads what a whole sync after the completion left.
    await eventually(() => syncState(a)).not.toBe("syncing");
    await focusSync(a);
    await a.waitForTimeout(1500);
    await eventually(() => syncState(a)).not.toBe("syncing");
    expect(await texts(a)).not.toContain("alpha edited on B");

    for (const r of storedRows(code)) {
      expect(r.text).toBe("[ENCRYPTED]");
      expect(r.text_encrypted).not.toContain("alpha");
    }
    expect(suite.consoleLines.filter((line) => line.includes(code))).toEqual([]);
  }, SCENARIO_MS);

  it("see a reorder and a move to another list in real time, and the same after a fresh load", async () => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    for (const text of ["r1", "r2", "r3"]) await addTask(a, text);
    await focusSync(a);
    await eventually(() => groupTexts(b, "Personal")).toEqual(["r3", "r2", "r1"]);

    await moveByKeyboard(a, "r1", "ArrowUp");
    expect(await groupTexts(a, "Personal")).toEqual(["r3", "r1", "r2"]);
    await eventually(() => groupTexts(b, "Personal")).toEqual(["r3", "r1", "r2"]);

    await dragToEmptyList(a, "r3");
    expect(await groupTexts(a, "Work")).toEqual(["r3"]);
    await eventually(() => groupTexts(b, "Work")).toEqual(["r3"]);
    expect(await groupTexts(b, "Personal")).toEqual(["r1", "r2"]);

    // A fresh load reads the same from the database.
    await b.reload();
    await b.waitForSelector("[data-task-text]");
    await eventually(() => groupTexts(b, "Work")).toEqual(["r3"]);
    expect(await groupTexts(b, "Personal")).toEqual(["r1", "r2"]);
  }, SCENARIO_MS);

  it("an edit whose write failed survives a newer order from the other device and reaches it", async () => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    for (const text of ["kept", "other"]) await addTask(a, text);
    await focusSync(a);
    await eventually(() => texts(b)).toEqual(["other", "kept"]);
    // A edits with no network: its row write fails and the task stays dirty.
    await setNetworkDown(a, true);
    await editTask(a, "kept", "edited on A while cut off");
    // B moves the task meanwhile: its row is newer than A's edit now.
    await moveByKeyboard(b, "kept", "ArrowUp");
    await eventually(() => texts(b)).toEqual(["kept", "other"]);
    await backOnline(a);
    await syncUntil(a, () => texts(b), ["edited on A while cut off", "other"]);
    expect(await texts(a)).toEqual(["edited on A while cut off", "other"]);
    const live = storedRows(code).filter((r) => !r.deleted);
    expect(live.map((r) => opensslDecrypt(code, r.text_encrypted!)).sort()).toEqual(["edited on A while cut off", "other"]);
  }, SCENARIO_MS);

  it("a task moved into a list deleted elsewhere comes to the default list on both devices and in its row", async () => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    await addTask(a, "mover");
    await focusSync(a);
    await eventually(() => texts(b)).toEqual(["mover"]);
    const liveLists = () =>
      cloudQuery<{ id: string; position: number }>(`SELECT id, position FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)} AND deleted IS NOT TRUE ORDER BY position`);
    // A is cut off while B deletes "Work": A still shows the list and moves the task into it.
    await setNetworkDown(a, true);
    await deleteList(b, "Work");
    await eventually(() => liveLists().length).toBe(2);
    const work = a.locator("section[data-group]", { has: a.getByRole("button", { name: /^Work \(/ }) });
    await row(a, "mover").hover();
    await dragOnto(row(a, "mover").locator("[data-drag-handle]"), work.locator("[data-empty-list]"));
    expect(await groupTexts(a, "Work")).toEqual(["mover"]);
    await backOnline(a);
    // The move reaches the row; a later list sync on either device brings the task to the default list.
    await syncUntil(a, () => groupTexts(a, "Personal"), ["mover"]);
    await syncUntil(b, () => groupTexts(b, "Personal"), ["mover"]);
    const [personal] = liveLists();
    await eventually(() => storedRows(code).map((r) => r.list_id)).toEqual([personal.id]);
  }, SCENARIO_MS);

  it("go on through a stand-in stop and restart: what was done meanwhile reaches the other device", async () => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    await addTask(a, "before the stop");
    await focusSync(a);
    await eventually(() => texts(b)).toEqual(["before the stop"]);

    const startAgain = stopStandIn();
    try {
      await addTask(a, "during the stop");
      await editTask(a, "before the stop", "edited during the stop");
      await a.locator("[data-sync-button]").click();
      // The failed sync puts A into offline mode; its tasks stay.
      await eventually(() => a.evaluate(() => localStorage.getItem("appIsOnline"))).toBe("false");
      expect((await texts(a)).sort()).toEqual(["during the stop", "edited during the stop"]);
    } finally {
      startAgain();
    }
    // A sync that succeeds brings A back online and sends what it holds.
    await syncUntil(a, () => a.evaluate(() => localStorage.getItem("appIsOnline")), "true");
    await syncUntil(b, async () => (await texts(b)).sort(), ["during the stop", "edited during the stop"]);
    await a.reload();
    await a.waitForSelector("[data-task-text]");
    expect((await texts(a)).sort()).toEqual(["during the stop", "edited during the stop"]);
  }, SCENARIO_MS);

  it("a code gets exactly three default lists under two concurrent first starts", async () => {
    const code = newCode();
    const pages = await Promise.all([device(code), device(code)]);
    await eventually(() =>
      cloudQuery<{ n: number }>(`SELECT count(*)::int AS n FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)}`)[0].n,
    ).toBe(3);
    // A page may send its lists up itself, names encrypted ("[ENCRYPTED]" in
    // the plain column): what a row stands for is its plain or decrypted name.
    const storedNames = () =>
      cloudQuery<{ name: string; name_encrypted: string | null }>(
        `SELECT name, name_encrypted FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)} ORDER BY position`,
      ).map((r) => (r.name === "[ENCRYPTED]" && r.name_encrypted ? opensslDecrypt(code, r.name_encrypted) : r.name));
    await eventually(storedNames).toEqual(["Personal", "Work", "Shopping"]);
    // Both pages come to show the names decrypted.
    for (const page of pages) {
      await eventually(() => listNames(page)).toEqual([
        expect.stringContaining("Personal"),
        expect.stringContaining("Work"),
        expect.stringContaining("Shopping"),
      ]);
    }
  }, SCENARIO_MS);

  it("keeps a task added offline and sends it when the network is back", async () => {
    const code = newCode();
    const a = await device(code);
    const b = await device(code);
    await setNetworkDown(a, true);
    await addTask(a, "written offline");
    await focusSync(a);
    await a.waitForTimeout(500);
    expect(storedRows(code).map((r) => r.client_id)).toHaveLength(0);
    await backOnline(a);
    await eventually(async () => {
      await focusSync(a);
      return texts(b);
    }, 30_000).toContain("written offline");
    await a.reload();
    await a.waitForSelector("[data-task-text]");
    expect(await texts(a)).toContain("written offline");
  }, SCENARIO_MS);

  it("a device whose stale copy was marked dirty neither revives a deletion nor reverts a newer edit", async () => {
    const { code, a, b } = await twoDevicesSharing("to delete", "to edit");
    // A goes offline; B deletes one and edits the other.
    await setNetworkDown(a, true);
    await row(b, "to delete").getByRole("checkbox").click();
    await row(b, "to edit").locator("[data-task-text]").dblclick();
    const editor = b.getByRole("textbox", { name: "Edit task" });
    await editor.fill("edited on B");
    await editor.press("Enter");
    await eventually(() => storedRows(code).find((r) => r.deleted)?.client_id, 15_000).toBeTruthy();
    // An add on A marks every task dirty with its stale copy.
    await addTask(a, "new on A");
    await backOnline(a);
    await eventually(async () => {
      await focusSync(a);
      return (await texts(a)).sort();
    }, 30_000).toEqual(["edited on B", "new on A"]);
    await eventually(() => texts(b)).toContain("new on A");
    expect(await texts(b)).not.toContain("to delete");
    const live = storedRows(code).filter((r) => !r.deleted);
    expect(live.map((r) => opensslDecrypt(code, r.text_encrypted!)).sort()).toEqual(["edited on B", "new on A"]);
  }, SCENARIO_MS);

  it("a device whose stale copy was marked dirty keeps a pin and a list move made elsewhere meanwhile", async () => {
    const { code, a, b } = await twoDevicesSharing("to pin", "to move");
    const before = storedRows(code).find((r) => r.text_encrypted && opensslDecrypt(code, r.text_encrypted) === "to move")!;
    // A goes offline; B pins one and moves the other to another list.
    await setNetworkDown(a, true);
    await row(b, "to pin").hover();
    await row(b, "to pin").getByRole("button", { name: "Pin task" }).click();
    await dragToEmptyList(b, "to move");
    const moved = () => storedRows(code).find((r) => r.client_id === before.client_id)!.list_id;
    await eventually(() => [storedRows(code).some((r) => r.is_pinned), moved() !== before.list_id], 15_000).toEqual([true, true]);
    const movedTo = moved();
    // An add on A marks its stale copies dirty, stamped later than B's changes.
    await addTask(a, "new on A");
    await backOnline(a);
    await eventually(async () => {
      await focusSync(a);
      return row(a, "to pin").getAttribute("data-pinned");
    }, 30_000).toBe("true");
    await eventually(() => texts(b)).toContain("new on A");
    expect([storedRows(code).filter((r) => r.is_pinned).length, moved()]).toEqual([1, movedTo]);
    expect(await row(b, "to pin").getAttribute("data-pinned")).toBe("true");
    const onA = await a.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]") as { id: string; list_id: string }[], `tasks_${code}`);
    expect(onA.find((task) => task.id === before.client_id)?.list_id).toBe(movedTo);
  }, SCENARIO_MS);

  it("a page on one code gets its own rows over realtime and never another code's, and logs no token", async () => {
    const [mine, other] = [newCode(), newCode()];
    const received: string[] = [];
    const sent: string[] = [];
    const lines: string[] = [];
    const page = await device(mine, (p) => {
      p.on("console", (message) => lines.push(message.text()));
      p.on("websocket", (ws) => {
        ws.on("framereceived", (frame) => received.push(String(frame.payload)));
        ws.on("framesent", (frame) => sent.push(String(frame.payload)));
      });
    });
    await eventually(() => lines.some((line) => line.includes("Realtime subscription status: SUBSCRIBED"))).toBe(true);
    const insert = (code: string, id: string, text: string) =>
      cloudExec(`INSERT INTO public."Q7_tasks" (client_id, sync_code, text, device_id) VALUES (${sqlLiteral(id)}, ${sqlLiteral(code)}, ${sqlLiteral(text)}, 'windows_1_other')`);
    const stamp = randomBytes(4).toString("hex");
    insert(other, `other_${stamp}`, "not for this page");
    insert(mine, `mine_${stamp}`, "pushed over realtime");
    await eventually(() => received.some((frame) => frame.includes(`mine_${stamp}`)), 15_000).toBe(true);
    await eventually(() => page.evaluate((c) => localStorage.getItem(`tasks_${c}`) ?? "", mine)).toContain(`mine_${stamp}`);
    await page.waitForTimeout(500);
    expect(received.filter((frame) => frame.includes(`other_${stamp}`) || frame.includes(other))).toEqual([]);

    // The join carried the code's realtime token, which no console line shows.
    const join = sent.map((frame) => JSON.parse(frame)).find((f) => (Array.isArray(f) ? f[3] : f.event) === "phx_join" && JSON.stringify(f).includes("Q7_tasks"));
    const token: string = (Array.isArray(join) ? join[4] : join.payload).access_token;
    expect(JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).sync_code).toBe(mine);
    expect(lines.filter((line) => line.includes(token.split(".")[2]) || line.includes(mine))).toEqual([]);
  }, SCENARIO_MS);

  it("reads a code's 1,200 rows whole, past the service's page size", async () => {
    const code = newCode();
    const values = Array.from({ length: 1200 }, (_, i) =>
      `(${sqlLiteral(`bulk_${i}`)}, ${sqlLiteral(code)}, ${sqlLiteral(`bulk task ${i}`)}, ${i}, now() - interval '1 hour')`,
    ).join(",");
    cloudExec(`INSERT INTO public."Q7_tasks" (client_id, sync_code, text, sort_order, updated_at) VALUES ${values}`);
    const page = await device(code);
    await eventually(() => page.evaluate((c) => JSON.parse(localStorage.getItem(`tasks_${c}`) ?? "[]").length, code)).toBe(1200);
    await focusSync(page);
    await page.waitForTimeout(2000);
    expect(await page.evaluate((c) => JSON.parse(localStorage.getItem(`tasks_${c}`) ?? "[]").length, code)).toBe(1200);
  }, SCENARIO_MS);
});
