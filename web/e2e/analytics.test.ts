import { beforeAll, describe, expect, it } from "vitest";
import { pageSuite } from "./harness";
import { addTask, analyticsReceived, freshTaskPage, testSyncCode } from "./taskPage";

const suite = pageSuite();
const { page } = suite;
const requested: string[] = [];

beforeAll(() => {
  page.on("request", (request) => requested.push(request.url()));
});

interface SinkItem {
  path: string;
  body: string;
}

/** A sink body as the client sends it: form data whose `data` is base64 JSON. */
function decoded(item: SinkItem): string {
  const data = new URLSearchParams(item.body).get("data") ?? "";
  try {
    return Buffer.from(data, "base64").toString("utf8");
  } catch {
    return "";
  }
}

function eventsFor(deviceId: string): { event: string; properties: Record<string, unknown> }[] {
  return analyticsReceived()
    .filter((item) => item.path.startsWith("/analytics/track"))
    .flatMap((item) => {
      const parsed: unknown = JSON.parse(decoded(item) || "[]");
      return (Array.isArray(parsed) ? parsed : [parsed]) as { event: string; properties: Record<string, unknown> }[];
    })
    .filter((event) => event.properties?.device_id === deviceId || event.properties?.distinct_id === deviceId);
}

describe("analytics in the browser", () => {
  it("a whole session with a sync code reaches the sink, and no body carries the code", async () => {
    const code = testSyncCode();
    const shown = code.match(/.{4}/g)!.join("-");
    const deviceId = crypto.randomUUID();
    await freshTaskPage(page, suite.url, { syncCode: code, device_id: deviceId });
    // Analytics starts after the first frame, from a chunk of its own, and drops
    // what happens before it is up: under load that wait can outlast the first step.
    await expect
      .poll(() => eventsFor(deviceId).some((e) => e.event === "session_start"), { timeout: 20_000, interval: 250 })
      .toBe(true);
    await addTask(page, "analytics task");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("menuitem", { name: /Theme$/ }).click();
    await page.getByRole("menuitem", { name: "Show Code" }).click();
    await page.getByRole("menuitem", { name: "Disable Undo" }).click();
    await page.keyboard.press("Escape");
    const row = page.locator("[data-task-id]", { has: page.locator("[data-task-text]", { hasText: "analytics task" }) });
    await row.hover();
    await row.getByRole("checkbox").click();
    // The next load sends what the last one queued, session end included.
    await page.reload();
    await page.waitForSelector("input[data-task-input]", { state: "attached" });

    await expect
      .poll(() => new Set(eventsFor(deviceId).map((e) => e.event).filter((name) => !name.startsWith("$"))), {
        timeout: 20_000,
        interval: 500,
      })
      .toEqual(new Set(["app_open", "session_start", "task_added", "task_deleted", "session_end"]));
    const opening = eventsFor(deviceId).find((e) => e.event === "app_open")!;
    expect(opening.properties).toMatchObject({ app_version: "2.5.0", platform: "windows", environment: "production", app_type: "web" });

    const received = analyticsReceived();
    expect(received.length).toBeGreaterThan(0);
    for (const item of received) {
      for (const text of [item.path, item.body, decodeURIComponent(item.body), decoded(item)]) {
        expect(text).not.toContain(code);
        expect(text).not.toContain(shown);
      }
    }
    // The client is bundled: nothing of the service's own hosts is fetched.
    expect(requested.filter((url) => /mixpanel|mxpnl/.test(url))).toEqual([]);
  });
});
