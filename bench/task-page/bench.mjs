// Measures the task page of the built export in Debian's Chromium:
// the first render of N stored tasks and one pointer drag reorder, side by side
// with an empty list as the baseline.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const require = createRequire(join(root, "web", "package.json"));
const { chromium } = require("playwright-core");
const outDir = join(root, "web", "out");
const SIZES = (process.env.BENCH_SIZES ?? "0,1000,5000").split(",").map(Number);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".txt": "text/plain" };
const server = createServer((request, response) => {
  const clean = normalize(decodeURIComponent((request.url ?? "/").split("?")[0])).replace(/^(\.\.[/\\])+/, "");
  for (const candidate of [join(outDir, clean), `${join(outDir, clean)}.html`, join(outDir, clean, "index.html")]) {
    try {
      if (candidate.startsWith(outDir) && statSync(candidate).isFile()) {
        response.writeHead(200, { "content-type": types[extname(candidate)] ?? "application/octet-stream" });
        response.end(readFileSync(candidate));
        return;
      }
    } catch {}
  }
  response.writeHead(404);
  response.end();
});
await new Promise((done) => server.listen(0, "127.0.0.1", done));
const url = `http://127.0.0.1:${server.address().port}/`;

function seed(count) {
  const lists = [{ id: "L1", sync_code: "", name: "Personal", color: "#D81E5B", position: 0, is_default: true, deleted: false, created_at: "", updated_at: "" }];
  const tasks = [];
  for (let i = 0; i < count; i += 1) {
    tasks.push({
      id: `task_${1700000000000 + i}_bench${String(i).padStart(4, "0")}`,
      text: i % 7 === 0 ? `Task ${i} see example.com/page/${i}` : `Task number ${i} with a little text`,
      createdAt: 1700000000000 + i,
      updatedAt: 1700000000000 + i,
      textUpdatedAt: 1700000000000 + i,
      isPinned: false,
      sort_order: i,
      list_id: "L1",
      isDirty: false,
    });
  }
  return { tasks: JSON.stringify(tasks), lists: JSON.stringify(lists) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const userDataDir = mkdtempSync(join(tmpdir(), "q7-bench-"));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  viewport: { width: 420, height: 720 },
});
const page = context.pages()[0] ?? (await context.newPage());
await page.addInitScript(() => {
  // Time from navigation start until the expected number of rows is in the page.
  const expected = Number(localStorage.getItem("__benchRows") ?? "0");
  const check = () => {
    // A windowed list renders only the rows in view: its area tells how many it holds.
    const rows = document.querySelectorAll("[data-task-id]").length;
    const area = document.querySelector("[data-task-area]");
    const held = Number(area?.getAttribute("data-task-count") ?? rows);
    const ready = expected === 0 ? area : rows > 0 && held >= expected;
    if (ready && window.__renderedAt === undefined) window.__renderedAt = performance.now();
  };
  new MutationObserver(check).observe(document, { childList: true, subtree: true });
});

const results = [];
try {
  for (const size of SIZES) {
    const data = seed(size);
    const renders = [];
    const drags = [];
    for (let run = 0; run < RUNS; run += 1) {
      await page.goto(url);
      await page.evaluate(({ tasks, lists, size }) => {
        localStorage.clear();
        localStorage.setItem("tasks", tasks);
        localStorage.setItem("taskLists", lists);
        localStorage.setItem("groupByList", "false");
        // A code of its own and offline mode: no code dialog over the list, no network.
        localStorage.setItem("syncCode", "BenchCode2345678");
        localStorage.setItem("appIsOnline", "false");
        localStorage.setItem("__benchRows", String(size));
      }, { ...data, size });
      await page.reload();
      await page.waitForFunction(() => window.__renderedAt !== undefined, null, { timeout: 120_000 });
      renders.push(await page.evaluate(() => window.__renderedAt));
      if (size >= 2) {
        const rows = page.locator("[data-task-id]");
        const first = await rows.nth(0).boundingBox();
        await rows.nth(1).hover();
        const handle = await rows.nth(1).locator("[data-drag-handle]").boundingBox();
        const x = handle.x + handle.width / 2;
        const y = handle.y + handle.height / 2;
        await page.mouse.move(x, y);
        await page.mouse.down();
        await page.mouse.move(x, y + 8, { steps: 2 });
        await page.mouse.move(x, first.y + first.height / 2, { steps: 6 });
        await page.waitForTimeout(100);
        const firstId = await rows.nth(0).getAttribute("data-task-id");
        await page.evaluate((id) => {
          window.__dropAt = performance.now();
          window.__reorderedAt = undefined;
          const observer = new MutationObserver(() => {
            const head = document.querySelector("[data-task-id]");
            if (head && head.getAttribute("data-task-id") !== id) {
              window.__reorderedAt = performance.now();
              observer.disconnect();
            }
          });
          observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        }, firstId);
        await page.mouse.up();
        await page.waitForFunction(() => window.__reorderedAt !== undefined, null, { timeout: 60_000 });
        drags.push(await page.evaluate(() => window.__reorderedAt - window.__dropAt));
      }
    }
    results.push({ size, render: median(renders), drag: drags.length ? median(drags) : null });
  }
} finally {
  await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
  server.close();
}

console.log(`task page in Chromium (median of ${RUNS} runs)`);
console.log("tasks    first render ms    drag reorder ms");
for (const { size, render, drag } of results) {
  console.log(`${String(size).padStart(5)}    ${render.toFixed(1).padStart(15)}    ${drag === null ? "(baseline)".padStart(15) : drag.toFixed(1).padStart(15)}`);
}
