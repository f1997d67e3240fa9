// A full sync of N tasks, all dirty, in Chromium against the stand-in at 0
// and 50 ms latency per request, beside the floor of one raw fetch and one
// raw upsert of the same rows (same browser, same stand-in, same latency).
// Run by scripts/bench-sync over the PostgreSQL cluster it started.
//   BENCH_SYNC_SIZES (default 1000,5000), BENCH_SYNC_LATENCIES (0,50), BENCH_SYNC_RUNS (3),
//   BENCH_SYNC_TRACE=1 prints each timed sync's requests (start, duration, path, size).
// Then a full sync of BENCH_SYNC_TLS_SIZE (default 1000; 0: none) tasks against a
// stand-in serving HTTPS with a certificate made for the run, beside the same
// against a plain-HTTP one (goal: at most 1.2x).
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { newSyncCode } from "../../tests/e2e/lib/cloud.mjs";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const require = createRequire(join(root, "web", "package.json"));
const { chromium } = require("playwright-core");
// esbuild as tsx (the stand-in's runner) brings it.
const esbuild = createRequire(createRequire(join(root, "cloud", "package.json")).resolve("tsx/package.json"))("esbuild");
const list = (name, fallback) => (process.env[name] ?? fallback).split(",").map(Number);
const SIZES = list("BENCH_SYNC_SIZES", "1000,5000");
const LATENCIES = list("BENCH_SYNC_LATENCIES", "0,50");
const RUNS = Number(process.env.BENCH_SYNC_RUNS ?? 3);
const TRACE = process.env.BENCH_SYNC_TRACE === "1";

// The page's own modules, bundled as the export bundles them (the database
// address comes from the bench page, so one bundle serves every stand-in).
const bundle = await esbuild.build({
  entryPoints: [join(root, "bench/sync/page.ts")],
  bundle: true,
  write: false,
  format: "iife",
  target: "es2022",
  minify: true,
  logLevel: "error",
  tsconfig: join(root, "web/tsconfig.json"),
  define: {
    "process.env.NEXT_PUBLIC_SUPABASE_URL": "window.__Q7_BENCH_DB_URL",
    "process.env.NEXT_PUBLIC_SUPABASE_ANON_KEY": "undefined",
    "process.env.NEXT_PUBLIC_IP_ECHO_URL": "undefined",
    "process.env.NODE_ENV": '"production"',
  },
  banner: { js: "var process = globalThis.process || { env: {} };" },
});
const script = bundle.outputFiles[0].text;
const html = `<!doctype html><meta charset="utf-8"><script>window.__Q7_BENCH_DB_URL = new URLSearchParams(location.search).get("db");</script><script src="/bench.js"></script>`;
const pages = createServer((request, response) => {
  const path = (request.url ?? "/").split("?")[0];
  if (path === "/bench.js") {
    response.writeHead(200, { "content-type": "text/javascript" });
    response.end(script);
  } else if (path === "/") {
    response.writeHead(200, { "content-type": "text/html" });
    response.end(html);
  } else {
    response.writeHead(404);
    response.end();
  }
});
await new Promise((done) => pages.listen(0, "127.0.0.1", done));
const pagesUrl = `http://127.0.0.1:${pages.address().port}/`;

const devEnv = Object.fromEntries(
  readFileSync(join(root, "cloud/local/dev.env"), "utf8")
    .split("\n")
    .filter((line) => /^[A-Z0-9_]+=/.test(line))
    .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
);

/** A stand-in process of our own on a free port, with this latency (and TLS: { cert, key } files). */
function startStandIn(latency, tls = null) {
  const child = spawn(process.execPath, ["--import", "tsx", "local/main.ts"], {
    cwd: join(root, "cloud"),
    env: {
      ...process.env,
      Q7_JWT_SECRET: devEnv.Q7_JWT_SECRET,
      Q7_PG_DATABASE: "q7",
      Q7_PG_USER: "authenticator",
      Q7_CLOUD_PORT: "0",
      Q7_CLOUD_LATENCY_MS: String(latency),
      ...(tls ? { Q7_CLOUD_TLS_CERT: tls.cert, Q7_CLOUD_TLS_KEY: tls.key } : {}),
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  return new Promise((done, fail) => {
    let seen = "";
    child.stdout.on("data", (chunk) => {
      if (seen === null) return; // request lines: drained, not kept
      seen += chunk;
      const url = /stand-in listening on (https?:\/\/\S+)/.exec(seen)?.[1];
      if (url) {
        seen = null;
        done({ url, stop: () => new Promise((ended) => (child.once("exit", ended), child.kill("SIGTERM"))) });
      }
    });
    child.once("exit", (status) => fail(new Error(`the stand-in ended (${status}): ${errors}`)));
  });
}

const TLS_SIZE = Number(process.env.BENCH_SYNC_TLS_SIZE ?? 1000);
let tlsResult = null;

/** Full syncs of TLS_SIZE tasks, plain HTTP and HTTPS taking turns; median of each. */
async function syncOverTls(page) {
  const certs = mkdtempSync(join(tmpdir(), "q7-bench-certs-"));
  execFileSync("bash", [join(root, "scripts/make-test-certs"), certs, "127.0.0.1"]);
  const plain = await startStandIn(0);
  const secure = await startStandIn(0, { cert: join(certs, "server.pem"), key: join(certs, "server.key") });
  try {
    const times = { plain: [], tls: [] };
    for (const [name, standIn] of [["plain", plain], ["tls", secure]]) {
      await page.goto(`${pagesUrl}?db=${encodeURIComponent(standIn.url)}&trace=0`);
      await page.evaluate(({ code, size }) => window.q7SyncBench.prepare(code, size), { code: newSyncCode(), size: TLS_SIZE });
      await page.evaluate((size) => window.q7SyncBench.sync(size), TLS_SIZE); // warm: connections, code paths
      for (let run = 0; run < RUNS; run += 1) times[name].push(await page.evaluate((size) => window.q7SyncBench.sync(size), TLS_SIZE));
    }
    return { plain: median(times.plain), tls: median(times.tls) };
  } finally {
    await plain.stop();
    await secure.stop();
    rmSync(certs, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const userDataDir = mkdtempSync(join(tmpdir(), "q7-bench-sync-"));
const browser = await chromium.launchPersistentContext(userDataDir, {
  executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
  headless: true,
  // The TLS stand-in's certificate comes from an authority made for this run.
  ignoreHTTPSErrors: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const page = browser.pages()[0] ?? (await browser.newPage());
page.setDefaultTimeout(600_000);
const results = [];
try {
  for (const latency of LATENCIES) {
    const standIn = await startStandIn(latency);
    try {
      let requests = 0;
      const count = (request) => {
        if (request.url().startsWith(standIn.url)) requests += 1;
      };
      page.on("request", count);
      for (const size of SIZES) {
        await page.goto(`${pagesUrl}?db=${encodeURIComponent(standIn.url)}&trace=${TRACE ? 1 : 0}`);
        await page.evaluate(({ code, size }) => window.q7SyncBench.prepare(code, size), { code: newSyncCode(), size });
        const syncs = [];
        const floors = [];
        const perSync = [];
        for (let run = 0; run < RUNS; run += 1) {
          requests = 0;
          const t0 = await page.evaluate(() => (window.q7Trace(), performance.now()));
          syncs.push(await page.evaluate((size) => window.q7SyncBench.sync(size), size));
          if (TRACE) {
            console.log(`-- sync of ${size} tasks at ${latency} ms: start ms, took ms, request`);
            for (const [what, from, to] of await page.evaluate(() => window.q7Trace())) {
              console.log(`${(from - t0).toFixed(0).padStart(7)} ${(to - from).toFixed(0).padStart(6)}  ${what}`);
            }
          }
          perSync.push(requests);
          floors.push(await page.evaluate((size) => window.q7SyncBench.floor(size), size));
        }
        results.push({ size, latency, sync: median(syncs), floor: median(floors), requests: median(perSync) });
      }
      page.off("request", count);
    } finally {
      await standIn.stop();
    }
  }
  if (TLS_SIZE > 0) tlsResult = await syncOverTls(page);
} finally {
  await browser.close();
  rmSync(userDataDir, { recursive: true, force: true });
  pages.close();
}

console.log(`task sync in Chromium, all tasks dirty (median of ${RUNS}); floor = one raw fetch + one raw upsert of the same rows`);
console.log("tasks  latency ms   sync ms  floor ms   ratio  requests/sync");
for (const r of results) {
  console.log(
    `${String(r.size).padStart(5)}  ${String(r.latency).padStart(10)}  ${r.sync.toFixed(0).padStart(8)}  ${r.floor.toFixed(0).padStart(8)}  ${(r.sync / r.floor).toFixed(2).padStart(6)}x  ${String(r.requests).padStart(13)}`,
  );
}

if (tlsResult) {
  console.log(`full sync of ${TLS_SIZE} tasks over HTTPS beside plain HTTP, one machine (median of ${RUNS}; goal <= 1.20x)`);
  console.log(`plain ${tlsResult.plain.toFixed(0)} ms  tls ${tlsResult.tls.toFixed(0)} ms  ratio ${(tlsResult.tls / tlsResult.plain).toFixed(2)}x`);
}
