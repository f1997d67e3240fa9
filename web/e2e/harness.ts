import { createServer, type Server } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, expect } from "vitest";
import { chromium, type BrowserContext, type Locator, type Page } from "playwright-core";

const OUT_DIR = resolve(__dirname, "..", "out");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

function findFile(urlPath: string): string | null {
  const clean = normalize(decodeURIComponent(urlPath.split("?")[0].split("#")[0])).replace(/^(\.\.[/\\])+/, "");
  const base = join(OUT_DIR, clean);
  if (!base.startsWith(OUT_DIR)) return null;
  for (const candidate of [base, `${base}.html`, join(base, "index.html")]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // try the next form
    }
  }
  return null;
}

/** Serves the built export on loopback, as the shell's asset lookup does. */
export async function startStaticServer(
  extraPages: Record<string, string> = {},
): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = createServer((request, response) => {
    const extra = extraPages[(request.url ?? "/").split("?")[0]];
    if (extra !== undefined) {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(extra);
      return;
    }
    const file = findFile(request.url ?? "/");
    if (!file) {
      response.writeHead(404, { "content-type": "text/html" });
      response.end(readFileSync(join(OUT_DIR, "404.html")));
      return;
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}

export interface BrowserSession {
  context: BrowserContext;
  page: Page;
  close: () => Promise<void>;
}

export async function openBrowser(options: { colorScheme?: "light" | "dark" } = {}): Promise<BrowserSession> {
  const userDataDir = mkdtempSync(join(tmpdir(), "q7-page-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 420, height: 720 },
    colorScheme: options.colorScheme ?? "light",
  });
  // Chromium in the test layer's private network namespace sees no network
  // interface and reports navigator.onLine false; the page is tested as on a
  // machine with a network. A test takes the network away with
  // `setNetworkDown(page, true)` (the flag, its event and the requests).
  await context.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, "onLine", {
      configurable: true,
      get: () => !(window as unknown as { __q7NetworkDown?: boolean }).__q7NetworkDown,
    });
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

export function outDirExists(): boolean {
  try {
    return statSync(join(OUT_DIR, "index.html")).isFile();
  } catch {
    return false;
  }
}

export const outDir = OUT_DIR;

/** Takes the network away from a page (or gives it back) as the browser would. */
export async function setNetworkDown(page: Page, down: boolean): Promise<void> {
  await page.context().setOffline(down);
  await page.evaluate((value) => {
    (window as unknown as { __q7NetworkDown?: boolean }).__q7NetworkDown = value;
    window.dispatchEvent(new Event(value ? "offline" : "online"));
  }, down);
}

/** A browser profile of a page suite's own: one device. */
export interface PageDevice {
  session: BrowserSession;
  page: Page;
  /** The console lines of this device's pages. */
  console: string[];
  /** Closes it before the suite ends. */
  close: () => Promise<void>;
}

export interface PageSuite {
  /** The served export's address. */
  readonly url: string;
  /** The suite's own browser and its page (unless made with `browser: false`). */
  readonly session: BrowserSession;
  readonly page: Page;
  /** Unhandled errors of any page the suite opened during this test: any of them fails the test. */
  readonly pageErrors: string[];
  /** The console lines of every page the suite opened, since it started. */
  readonly consoleLines: string[];
  /** Another browser profile (another device), closed with the suite. */
  browser: () => Promise<PageDevice>;
}

/**
 * The opening and closing of a page test file: the export served on loopback,
 * a browser with one page (`page` stands for it inside a test), and the errors
 * and console lines of every page the suite opens.
 */
export function pageSuite(options: { extraPages?: Record<string, string>; browser?: boolean } = {}): PageSuite {
  let server: Awaited<ReturnType<typeof startStaticServer>> | undefined;
  let own: PageDevice | undefined;
  const devices = new Set<PageDevice>();
  const pageErrors: string[] = [];
  const consoleLines: string[] = [];

  const started = () => {
    if (!server) throw new Error("the page suite is not started yet: use it inside a test or hook");
    return server;
  };
  const openDevice = async (): Promise<PageDevice> => {
    started();
    const session = await openBrowser();
    const lines: string[] = [];
    session.context.on("weberror", (error) => pageErrors.push(error.error().message));
    session.context.on("console", (message) => {
      lines.push(message.text());
      consoleLines.push(message.text());
    });
    const device: PageDevice = {
      session,
      page: session.page,
      console: lines,
      close: async () => {
        devices.delete(device);
        await session.close();
      },
    };
    devices.add(device);
    return device;
  };
  const ownPage = () => {
    if (!own) throw new Error(server ? "this page suite has no browser of its own" : "the page suite is not started yet");
    return own;
  };

  beforeAll(async () => {
    server = await startStaticServer(options.extraPages);
    if (options.browser !== false) own = await openDevice();
  });
  afterAll(async () => {
    for (const device of [...devices]) await device.close();
    await server?.close();
  });
  beforeEach(() => {
    pageErrors.length = 0;
  });
  afterEach(() => {
    expect(pageErrors, "unhandled errors on the page").toEqual([]);
  });

  // Forwards to the page once it is open, so a file can name it at its top.
  const page = new Proxy({} as Page, {
    get(_, key) {
      const real = ownPage().page;
      const value = Reflect.get(real, key, real);
      return typeof value === "function" ? value.bind(real) : value;
    },
  });
  return {
    get url() {
      return started().url;
    },
    get session() {
      return ownPage().session;
    },
    page,
    pageErrors,
    consoleLines,
    browser: openDevice,
  };
}

/** A pointer drag from one element onto another, in steps the drag kit follows (a small first move starts it). */
export async function dragOnto(handle: Locator, target: Locator) {
  const page = handle.page();
  const from = await handle.boundingBox();
  const to = await target.boundingBox();
  if (!from || !to) throw new Error("drag target not visible");
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 8, { steps: 4 });
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 });
  await page.waitForTimeout(150);
  await page.mouse.up();
  await page.waitForTimeout(300);
}
