import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Analytics, withoutSyncCode } from "./Analytics";
import type { AnalyticsClient, AnalyticsClientConfig, Properties } from "./client";
import { startAnalytics } from "./useAnalytics";

const TOKEN = "5e0c9a7d13b8f4e26a90d7c3b1f58e42";
const CODE = "Ab3dEf7hJk9mNp2q";

function fakeClient(options: { failInit?: boolean } = {}) {
  const calls: [string, ...unknown[]][] = [];
  let distinct: string | undefined;
  let config: AnalyticsClientConfig | undefined;
  const client: AnalyticsClient = {
    init: (token, given) => {
      if (options.failInit) throw new Error("storage blocked");
      config = given;
      calls.push(["init", token]);
    },
    register: (p) => calls.push(["register", p]),
    identify: (id) => {
      distinct = id;
      calls.push(["identify", id]);
    },
    getDistinctId: () => distinct,
    track: (event, p) => calls.push(["track", event, p]),
    setProfile: (p) => calls.push(["setProfile", p]),
    setProfileOnce: (p) => calls.push(["setProfileOnce", p]),
  };
  return { client, calls, config: () => config, events: () => calls.filter((c) => c[0] === "track").map((c) => c[1]) };
}

let logs: ReturnType<typeof vi.spyOn>[] = [];
beforeEach(() => {
  Analytics.resetForTests();
  localStorage.clear();
  logs = (["log", "warn", "error"] as const).map((level) => vi.spyOn(console, level).mockImplementation(() => undefined));
});
afterEach(() => {
  logs.forEach((spy) => spy.mockRestore());
  delete window.__Q7_SHELL__;
});

describe("Analytics", () => {
  it("sends and logs nothing before initialize", () => {
    const fake = fakeClient();
    Analytics.setClient(fake.client);
    Analytics.track("app_open");
    Analytics.logTaskAdded({ source: "main_screen", has_pin: false });
    Analytics.identify("dev-1");
    Analytics.updateUserProperties({ listCount: 3 });
    Analytics.recordActivity();
    expect(fake.calls).toEqual([]);
    for (const spy of logs) expect(spy).not.toHaveBeenCalled();
  });

  it("initializes once with the super properties of a web page", () => {
    const fake = fakeClient();
    Analytics.setClient(fake.client);
    Analytics.initialize(TOKEN);
    Analytics.initialize(TOKEN);
    expect(fake.calls).toEqual([
      ["init", TOKEN],
      ["register", { app_version: "2.5.0", platform: "windows", environment: "production", app_type: "web" }],
    ]);
    expect(fake.config()?.apiHost).toBe("http://127.0.0.1:54321/analytics");
    expect(Analytics.isReady()).toBe(true);
  });

  it("a failed start leaves every later call a no-op", () => {
    const fake = fakeClient({ failInit: true });
    Analytics.setClient(fake.client);
    Analytics.initialize(TOKEN);
    Analytics.track("app_open");
    expect(Analytics.isReady()).toBe(false);
    expect(fake.calls).toEqual([]);
  });

  it("drops null and absent properties", () => {
    const fake = fakeClient();
    Analytics.setClient(fake.client);
    Analytics.initialize(TOKEN);
    Analytics.track("task_deleted", { deletion_type: "button", was_pinned: null, extra: undefined, zero: 0, off: false });
    expect(fake.calls.at(-1)).toEqual(["track", "task_deleted", { deletion_type: "button", zero: 0, off: false }]);
  });

  it("identifies once per device id and registers it", () => {
    const fake = fakeClient();
    Analytics.setClient(fake.client);
    Analytics.initialize(TOKEN);
    Analytics.identify(undefined);
    Analytics.identify("dev-1");
    Analytics.identify("dev-1");
    expect(fake.calls.slice(2)).toEqual([
      ["identify", "dev-1"],
      ["setProfile", { device_id: "dev-1" }],
      ["register", { device_id: "dev-1" }],
    ]);
    expect([Analytics.getLastDistinctId(), Analytics.getLastDeviceId()]).toEqual(["dev-1", "dev-1"]);
  });

  it.each([
    [{ listCount: 3 }, { list_count: "3" }],
    [
      { syncEnabled: true, listCount: 2, taskCount: 0, pinnedTaskCount: 1, groupByList: false, showEmptyLists: true },
      { sync_enabled: "true", list_count: "2", task_count: "0", pinned_task_count: "1", group_by_list: "false", show_empty_lists: "true" },
    ],
  ])("updateUserProperties %j", (fields, expected) => {
    const fake = fakeClient();
    Analytics.setClient(fake.client);
    Analytics.initialize(TOKEN);
    Analytics.updateUserProperties(fields);
    expect(fake.calls.at(-1)).toEqual(["setProfile", expected]);
  });

  it("a property or sent item carrying the sync code, in any spelling, loses that property", () => {
    localStorage.setItem("syncCode", CODE);
    const fake = fakeClient();
    Analytics.setClient(fake.client);
    Analytics.initialize(TOKEN);
    Analytics.track("sync_code_joined", { code: CODE, shown: "Ab3d-Ef7h-Jk9m-Np2q", nested: { list: [CODE] }, kept: "x" });
    expect(fake.calls.at(-1)).toEqual(["track", "sync_code_joined", { kept: "x" }]);
    const beforeSend = fake.config()!.beforeSend;
    expect(beforeSend({ $current_url: `http://127.0.0.1/?code=${CODE}`, token: TOKEN })).toEqual({ token: TOKEN });
    expect(withoutSyncCode({ a: "Ab3dEf7h" }, "Ab3d-Ef7h")).toEqual({});
  });
});

describe("start-up", () => {
  it("an empty token loads no client and sends nothing", async () => {
    const loadClient = vi.fn(async () => fakeClient().client);
    expect(await startAnalytics({ token: "", loadClient })).toBeNull();
    expect(loadClient).not.toHaveBeenCalled();
    expect(Analytics.isReady()).toBe(false);
    expect(logs[1]).toHaveBeenCalledWith("[Analytics] No Mixpanel token found in environment");
  });

  it("identifies with the stored analytics device id, opens the session and ends it in whole seconds", async () => {
    localStorage.setItem("device_id", "7c2e6e38-4d0c-4a51-9a8e-0c5c2f7d9b11");
    localStorage.setItem("deviceId", "desktop-other");
    const fake = fakeClient();
    let now = 1_000_000;
    const end = await startAnalytics({ token: TOKEN, loadClient: async () => fake.client, now: () => now });
    expect(fake.calls.find((c) => c[0] === "identify")).toEqual(["identify", "7c2e6e38-4d0c-4a51-9a8e-0c5c2f7d9b11"]);
    expect(fake.calls.find((c) => c[0] === "setProfileOnce")?.[1]).toHaveProperty("first_seen");
    expect(fake.events()).toEqual(["app_open", "session_start"]);
    now += 125_900;
    end!();
    end!();
    expect(fake.calls.at(-1)).toEqual(["track", "session_end", { duration_seconds: 125 }]);
    expect(fake.events()).toEqual(["app_open", "session_start", "session_end"]);
  });

  it("makes and keeps an analytics device id when none is stored", async () => {
    const fake = fakeClient();
    await startAnalytics({ token: TOKEN, loadClient: async () => fake.client });
    const id = localStorage.getItem("device_id");
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(fake.calls.find((c) => c[0] === "identify")).toEqual(["identify", id]);
  });

  it("inside the shell the app type is desktop", async () => {
    window.__Q7_SHELL__ = { invoke: async () => null, listen: async () => () => undefined, emit: async () => undefined };
    const fake = fakeClient();
    await startAnalytics({ token: TOKEN, loadClient: async () => fake.client });
    expect((fake.calls[1][1] as Properties).app_type).toBe("desktop");
  });
});
