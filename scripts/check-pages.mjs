#!/usr/bin/env node
// Checks the static export in web/out: every route's page and route data, the
// five inline scripts of the root layout in order on every page, no remote
// script in any page, and the static files of the set.
import { createRequire } from "node:module";
import { existsSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const out = process.argv[2] ?? join(root, "web", "out");
const { JSDOM } = createRequire(join(root, "web", "package.json"))("jsdom");

const PAGES = [
  "index", "404", "admin", "admin/login", "admin/users", "admin/vanity-sync-codes",
  "unauthorized", "demo", "demo-improved", "edit-hint-demos", "pulse-variants", "toggle-demo", "test-dnd",
];
const HEAD_SCRIPTS = ["q7-theme-init", "q7-gtag", "q7-plausible", "q7-fetch-interceptor"];
const BODY_SCRIPT = "q7-link-interceptor";
const ICONS = [
  "favicon.ico", "q7-logo.svg",
  ...["favicon.ico", "logo_tight.png", "logo_tight_trans.png", "Q7_trans.png", "1080.png", "1080 - Edited.png",
    "android-chrome-192x192.png", "android-chrome-512x512.png", "apple-touch-icon.png", "favicon-16x16.png",
    "favicon-32x32.png", "favicon.svg", "q7-logo.svg", "q7-logo-inverted.svg", "site.webmanifest"].map((f) => `icons/${f}`),
];

const failures = [];
const fail = (where, what) => failures.push(`${where}: ${what}`);
const file = (p) => join(out, p);
const text = (p) => readFileSync(file(p), "utf8");
const json = (p) => {
  try {
    return JSON.parse(text(p));
  } catch (e) {
    fail(p, `not JSON (${e.message})`);
    return {};
  }
};

if (!existsSync(out)) {
  console.error(`check-pages: ${out} does not exist; run make web first`);
  process.exit(1);
}

const scriptTexts = new Map();
for (const page of PAGES) {
  const html = `${page}.html`;
  if (!existsSync(file(html))) {
    fail(html, "missing");
    continue;
  }
  if (page !== "404" && !existsSync(file(`${page}.txt`))) fail(`${page}.txt`, "route data missing");

  const doc = new JSDOM(text(html)).window.document;
  if (doc.documentElement.getAttribute("lang") !== "en") fail(html, "document language is not en");
  const expectedTitle = page === "404" ? "404: This page could not be found." : "Q7 Task Manager";
  if (doc.title !== expectedTitle) fail(html, `title ${JSON.stringify(doc.title)}`);
  for (const cls of ["bg-background", "text-foreground", "antialiased"]) {
    if (!doc.body.classList.contains(cls)) fail(html, `body lacks class ${cls}`);
  }
  for (const rel of ["shortcut icon", "icon", "apple-touch-icon"]) {
    const link = doc.head.querySelector(`link[rel="${rel}"]`);
    if (link?.getAttribute("href") !== "/favicon.ico") fail(html, `no ${rel} link to /favicon.ico`);
  }

  const headIds = [...doc.head.querySelectorAll("script:not([src])")].map((s) => s.id).filter((id) => id.startsWith("q7-"));
  if (headIds.join() !== HEAD_SCRIPTS.join()) fail(html, `head inline scripts ${JSON.stringify(headIds)}`);
  const firstBodyScript = doc.body.querySelector("script");
  if (firstBodyScript?.id !== BODY_SCRIPT) fail(html, `first body script is ${firstBodyScript?.id || "(none)"}`);
  if (doc.querySelectorAll(`#${BODY_SCRIPT}`).length !== 1) fail(html, "link interceptor not exactly once");

  for (const id of [...HEAD_SCRIPTS, BODY_SCRIPT]) {
    const code = doc.getElementById(id)?.textContent ?? "";
    if (!code.trim()) fail(html, `${id} is empty`);
    if (!scriptTexts.has(id)) scriptTexts.set(id, code);
    else if (scriptTexts.get(id) !== code) fail(html, `${id} differs from the other pages`);
  }
  // Remote code is only ever inserted at run time, outside the shell.
  for (const s of doc.querySelectorAll("script[src]")) {
    if (!s.getAttribute("src").startsWith("/")) fail(html, `remote script ${s.getAttribute("src")}`);
  }
}

for (const icon of ICONS) if (!existsSync(file(icon))) fail(icon, "missing");
const same = (a, b) => existsSync(file(a)) && existsSync(file(b)) && readFileSync(file(a)).equals(readFileSync(file(b)));
if (!same("favicon.ico", "icons/favicon.ico")) fail("favicon.ico", "differs from icons/favicon.ico");
if (!same("q7-logo.svg", "icons/q7-logo.svg")) fail("q7-logo.svg", "differs from icons/q7-logo.svg");

const expectFields = (p, expected) => {
  if (!existsSync(file(p))) return fail(p, "missing");
  const value = json(p);
  for (const [key, want] of Object.entries(expected)) {
    if (JSON.stringify(value[key]) !== JSON.stringify(want)) fail(p, `${key} is ${JSON.stringify(value[key])}`);
  }
};
expectFields("api/version", { version: "v2.5.0", releaseDate: "2024-09-17" });
if (existsSync(file("api/version")) && !/^https?:\/\//.test(json("api/version").updateUrl ?? "")) fail("api/version", "no updateUrl");
expectFields("version.json", {
  version: "1.0.0",
  downloadUrl: "/Q7-TaskManager-v1.0.0.exe",
  latestUrl: "/Q7-TaskManager-latest.exe",
  releaseDate: "2025-09-12",
  fileSize: 11801088,
  sha256: null,
});
expectFields("icons/site.webmanifest", {
  name: "",
  short_name: "",
  theme_color: "#ffffff",
  background_color: "#ffffff",
  display: "standalone",
});
if (existsSync(file("api/landing"))) {
  const landing = new JSDOM(text("api/landing")).window.document;
  if (landing.title !== "Q7 - Norrivane Task Manager") fail("api/landing", `title ${JSON.stringify(landing.title)}`);
  if (!landing.querySelector("a")?.textContent?.includes("Open App →")) fail("api/landing", "no Open App link");
} else fail("api/landing", "missing");
if (!existsSync(file("api/download/windows")) || statSync(file("api/download/windows")).size !== 0) {
  fail("api/download/windows", "missing or not empty");
}

if (failures.length) {
  console.error(`check-pages: ${failures.length} problem(s) in ${out}`);
  for (const f of failures) console.error(`  ${f}`);
  process.exit(1);
}
console.log(`check-pages: ${PAGES.length} pages and the static files of ${out} are in order`);
