// How soon a task added on one device shows on the other: two pages of the
// built export in Chromium on one code over the stand-in, a task typed on A
// (Enter) until its text is drawn on B, beside the floor of a row written
// straight into the database until B draws it (the realtime path alone).
// Goal: median within 2 s and 95th percentile within 5 s over 20 trials.
// Run by scripts/bench-add-arrival inside the stand-in it started.
//   BENCH_ADD_TRIALS (default 20)
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "../task-page/chromium.mjs";
import { cloudExec, cloudQuery, newSyncCode, sqlLiteral } from "../../tests/e2e/lib/cloud.mjs";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const require = createRequire(join(root, "web", "package.json"));
const { chromium } = require("playwright-core");
const TRIALS = Number(process.env.BENCH_ADD_TRIALS ?? 20);
const GIVE_UP_MS = 60_000;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

async function device(url, code) {
  const dir = mkdtempSync(join(tmpdir(), "q7-bench-add-"));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 420, height: 720 },
  });
  // The private network namespace has no interface; the page is measured as on a machine with a network.
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, "onLine", { configurable: true, get: () => true }));
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.evaluate((value) => {
    localStorage.clear();
    localStorage.setItem("syncCode", value);
  }, code);
  await page.reload();
  await page.waitForSelector("input[data-task-input]");
  return { page, close: () => context.close().then(() => rmSync(dir, { recursive: true, force: true })) };
}

/** Arms B to note the time (this machine's clock) its list first draws `text`. */
function watchFor(page, text) {
  return page.evaluate((wanted) => {
    window.__q7seen = new Promise((done) => {
      const seen = () => [...document.querySelectorAll("[data-task-text]")].some((node) => node.textContent === wanted);
      if (seen()) return done(Date.now());
      const observer = new MutationObserver(() => {
        if (!seen()) return;
        observer.disconnect();
        done(Date.now());
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }, text);
}

async function seenAt(page) {
  return page.evaluate((limit) => Promise.race([window.__q7seen, new Promise((done) => setTimeout(() => done(null), limit))]), GIVE_UP_MS);
}

async function main() {
  const server = await serve(join(root, "web", "out"));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const code = newSyncCode();
  const a = await device(url, code);
  const b = await device(url, code);
  const failures = [];
  try {
    // Both pages hold the code's lists before anything is timed.
    for (let i = 0; i < 50 && cloudQuery(`SELECT 1 FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)}`).length < 3; i += 1) await sleep(200);
    const [list] = cloudQuery(`SELECT id FROM public."Q7_task_lists" WHERE sync_code = ${sqlLiteral(code)} AND position = 0`);
    await sleep(1500);

    const floor = [];
    for (let trial = 0; trial < TRIALS; trial += 1) {
      const text = `floor row ${trial}`;
      await watchFor(b.page, text);
      const start = Date.now();
      cloudExec(
        `INSERT INTO public."Q7_tasks" (client_id, sync_code, user_id, device_id, text, list_id, sort_order, created_at, updated_at, text_updated_at)
         VALUES (${sqlLiteral(`task_${start}_floor${String(trial).padStart(4, "0")}`)}, ${sqlLiteral(code)}, '00000000-0000-0000-0000-000000000000',
                 'windows_bench_floor', ${sqlLiteral(text)}, ${sqlLiteral(list.id)}, ${-1_000_000 - trial}, now(), now(), now())`,
      );
      const at = await seenAt(b.page);
      if (at === null) failures.push(`floor row ${trial} never shown`);
      else floor.push(at - start);
      await sleep(400);
    }

    const adds = [];
    const input = a.page.locator("input[data-task-input]");
    for (let trial = 0; trial < TRIALS; trial += 1) {
      const text = `added on A ${trial}`;
      await input.fill(text);
      await watchFor(b.page, text);
      const start = Date.now();
      await input.press("Enter");
      const at = await seenAt(b.page);
      if (at === null) failures.push(`add ${trial} never shown on B`);
      else adds.push(at - start);
      await sleep(400);
    }

    const row = (name, values) =>
      `${name.padEnd(34)}${String(Math.round(percentile(values, 50))).padStart(10)}${String(Math.round(percentile(values, 95))).padStart(10)}`;
    console.log(`${"".padEnd(34)}${"median ms".padStart(10)}${"p95 ms".padStart(10)}`);
    if (floor.length > 0) console.log(row("floor: a row written in the db", floor));
    if (adds.length > 0) console.log(row("a task added on A, drawn on B", adds));
    if (floor.length > 0 && adds.length > 0) {
      const median = percentile(adds, 50);
      const p95 = percentile(adds, 95);
      console.log(`ratio to the floor: median ${(median / percentile(floor, 50)).toFixed(2)}, p95 ${(p95 / percentile(floor, 95)).toFixed(2)}`);
      console.log(`goal (median <= 2000 ms, p95 <= 5000 ms): ${median <= 2000 && p95 <= 5000 ? "met" : "MISSED"}`);
    }
  } finally {
    await a.close();
    await b.close();
    server.close();
  }
  for (const failure of failures) console.error(`add-arrival bench: ${failure}`);
  return failures.length === 0 ? 0 : 1;
}

process.exitCode = await main();
