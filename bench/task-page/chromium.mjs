// The task page of the built export in Debian's Chromium (playwright-core), served
// over loopback HTTP.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { installProbes } from "./page.mjs";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".txt": "text/plain" };

/** Serves the built export on a loopback port of its own. */
export function serve(outDir) {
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
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

export async function openChromium(root) {
  const require = createRequire(join(root, "web", "package.json"));
  const { chromium } = require("playwright-core");
  const server = await serve(join(root, "web", "out"));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const userDataDir = mkdtempSync(join(tmpdir(), "q7-bench-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 420, height: 720 },
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // Every document gets the probes first, and watches for the list whose size
  // the benchmark left in session storage.
  await page.addInitScript(`(${installProbes})();
    { const expected = sessionStorage.getItem("__q7benchRows");
      if (expected !== null) window.__q7bench.watchList(Number(expected)); }`);
  const cdp = await context.newCDPSession(page);
  await page.goto(url);

  return {
    name: "Chromium",
    memoryLabel: "JS heap after GC",
    run(fn, ...args) {
      return page.evaluate(`(${fn})(...${JSON.stringify(args)})`);
    },
    async reloadUntilList(expected) {
      await page.evaluate((rows) => sessionStorage.setItem("__q7benchRows", String(rows)), expected);
      await page.reload({ waitUntil: "commit" });
      await page.waitForFunction(() => window.__q7list !== undefined, null, { timeout: 600_000, polling: 50 });
      const shown = await page.evaluate(() => window.__q7list);
      await page.evaluate(() => sessionStorage.removeItem("__q7benchRows"));
      return shown;
    },
    mouse: {
      move: (x, y) => page.mouse.move(x, y),
      down: () => page.mouse.down(),
      up: () => page.mouse.up(),
      dblclick: (x, y) => page.mouse.dblclick(x, y),
    },
    type: (text) => page.keyboard.type(text),
    press: (key) => page.keyboard.press(key),
    async memory() {
      await cdp.send("HeapProfiler.collectGarbage");
      const { usedSize } = await cdp.send("Runtime.getHeapUsage");
      return { bytes: usedSize };
    },
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
      server.close();
    },
  };
}
