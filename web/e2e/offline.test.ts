// A page offline by hand over the layer's stand-in: what it sends while
// offline, and how it catches up once online again.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { cloudQuery, cloudUrl, newSyncCode, sqlLiteral } from "./cloud";
import { pageSuite, setNetworkDown } from "./harness";
import { addTask, freshTaskPage } from "./taskPage";

const suite = pageSuite({ browser: false });

/** What a page did, in order: requests that left it for the stand-in's database, and its console lines. */
interface Trace {
  events: { kind: "request" | "console"; text: string }[];
  requests(): string[];
  sawLine(part: string): boolean;
}

async function openPage(storage: Record<string, string>): Promise<{ page: Page; trace: Trace }> {
  const { page } = await suite.browser();
  const events: Trace["events"] = [];
  const origin = new URL(cloudUrl).origin;
  page.on("request", (request) => {
    const url = new URL(request.url());
    // The database's own paths: analytics goes to the same host but is not the database.
    if (url.origin === origin && !url.pathname.startsWith("/analytics/")) events.push({ kind: "request", text: `${request.method()} ${url.pathname}` });
  });
  page.on("websocket", (ws) => events.push({ kind: "request", text: `WS ${new URL(ws.url()).pathname}` }));
  page.on("console", (message) => events.push({ kind: "console", text: message.text() }));
  await freshTaskPage(page, suite.url, storage);
  const trace: Trace = {
    events,
    requests: () => events.filter((event) => event.kind === "request").map((event) => event.text),
    sawLine: (part) => events.some((event) => event.kind === "console" && event.text.includes(part)),
  };
  return { page, trace };
}

const eventually = <T>(read: () => Promise<T> | T, timeout = 30_000) => expect.poll(read, { timeout, interval: 250 });

function liveRows(code: string) {
  return cloudQuery<{ client_id: string }>(
    `SELECT client_id FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)} AND NOT deleted`,
  );
}

/** A device that had been online on the code (it holds the code's lists) and was then set offline by hand. */
async function offlineDevice(code: string, networkDown = false) {
  const { page, trace } = await openPage({ syncCode: code });
  await eventually(() => page.evaluate((c) => JSON.parse(localStorage.getItem(`taskLists_${c}`) ?? "[]").length, code)).toBe(3);
  if (networkDown) {
    // From the next load on, the browser reports no network and requests fail.
    await page.context().addInitScript(() => {
      (window as unknown as { __q7NetworkDown?: boolean }).__q7NetworkDown = true;
    });
    await page.context().route(`${new URL(cloudUrl).origin}/**`, (route) => route.abort("internetdisconnected"));
  }
  await page.evaluate(() => {
    localStorage.setItem("appIsOnline", "false");
    localStorage.setItem("manuallyDisconnected", "true");
  });
  await page.reload();
  await page.waitForSelector("input[data-task-input]");
  // Only this load counts (the last one's writes may end after the storage changed).
  trace.events.splice(0, trace.events.findLastIndex((event) => event.text.includes("✅ Fetch interceptor installed")));
  await eventually(() => trace.sawLine("🚫 App is offline - using localStorage tasks and lists only")).toBe(true);
  return { page, trace };
}

const before = (trace: Trace, line: string) => {
  const at = trace.events.findIndex((event) => event.kind === "console" && event.text.includes(line));
  return (at < 0 ? trace.events : trace.events.slice(0, at)).filter((event) => event.kind === "request").map((event) => event.text);
};

describe("a page offline by hand", () => {
  it("starts nothing on the database until a sync brings it online, then sends what was done offline", async () => {
    const code = newSyncCode();
    const { page, trace } = await offlineDevice(code);
    await addTask(page, "written offline by hand");
    // The first background run is the way back online while the browser has a network.
    await eventually(() => trace.sawLine("✅ Sync successful - marking as online")).toBe(true);
    expect(before(trace, "[Background Sync] Running initial sync")).toEqual([]);
    await eventually(() => liveRows(code).length).toBe(1);
    // What the offline start left undone follows: the device record and the realtime channel.
    await eventually(() => trace.requests()).toEqual(
      expect.arrayContaining(["POST /rest/v1/rpc/remember_device_for_sync_code", "WS /realtime/v1/websocket"]),
    );
    expect(trace.events.filter((event) => event.text.includes("Blocked fetch request"))).toEqual([]);
  }, 120_000);

  it("with no network attempts nothing, and catches up after the network returns and it goes online", async () => {
    const code = newSyncCode();
    const { page, trace } = await offlineDevice(code, true);
    await addTask(page, "written with no network");
    await eventually(() => trace.sawLine("🚫 Sync blocked: App is in offline mode and navigator.onLine is false")).toBe(true);
    expect(trace.requests()).toEqual([]);
    expect(trace.events.filter((event) => event.text.includes("Blocked fetch request"))).toEqual([]);

    await page.context().unrouteAll();
    await setNetworkDown(page, false);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("menuitem", { name: "Go Online" }).click();
    await eventually(async () => {
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      return liveRows(code).length;
    }).toBe(1);
    await eventually(() => trace.requests()).toContain("POST /rest/v1/rpc/remember_device_for_sync_code");
  }, 120_000);
});
