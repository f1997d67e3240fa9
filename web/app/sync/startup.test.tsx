import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { makeList, makeTask } from "@/app/tasks/testing";
import { TaskContent, TaskHeaderListSelector, TaskPageProvider } from "@/app/tasks/TaskBoard";
import { MemoryStorage } from "@/app/tasks/testing";
import { checkConnection, setOnlineAtMount } from "./connection";
import { getDeviceId, getDeviceSecret, resetDeviceIdentityForTests } from "./deviceId";
import { encryptText } from "./encryption";
import { initializeApp } from "./initializeApp";
import { OnlineMode, OnlineProvider, pageMountOnline, providerStartOnline, useOnline } from "./online";
import { SyncState } from "./syncState";
import { syncFixture } from "./testing";
import { trackOfflineModeOnce, trackUserEvent } from "./userEvents";
import { fetchInterceptorScript } from "./fetchInterceptorScript";

const CODE = "ABCD-EFGH";
const silent = { log() {}, warn() {}, error() {} };

afterEach(() => {
  delete (window as { __Q7_SHELL__?: unknown }).__Q7_SHELL__;
  resetDeviceIdentityForTests();
  vi.useRealTimers();
});

describe("getDeviceId and the device secret", () => {
  it.each([
    { name: "creates a browser id", stored: null, shell: false, expected: /^webapp_\d{13}_[0-9a-z]{9}$/ },
    { name: "creates a shell id", stored: null, shell: true, expected: /^windows_\d{13}_[0-9a-z]{9}$/ },
    { name: "upgrades an old id inside the shell", stored: "1699999999999abc", shell: true, expected: /^windows_1699999999999abc$/ },
    { name: "keeps an id with an underscore", stored: "webapp_1_x", shell: true, expected: /^webapp_1_x$/ },
  ])("$name", ({ stored, shell, expected }) => {
    if (shell) (window as { __Q7_SHELL__?: unknown }).__Q7_SHELL__ = { invoke: async () => null };
    const storage = new MemoryStorage();
    if (stored) storage.setItem("deviceId", stored);
    const id = getDeviceId(storage, silent);
    expect(id).toMatch(expected);
    expect(storage.getItem("deviceId")).toBe(id);
    expect(getDeviceId(storage, silent)).toBe(id);
  });

  it("keeps a random secret beside the id, made once, never part of the id", () => {
    const storage = new MemoryStorage();
    const secret = getDeviceSecret(storage);
    expect(secret).toMatch(/^[0-9a-f]{64}$/);
    expect(getDeviceSecret(storage)).toBe(secret);
    expect(getDeviceId(storage, silent)).not.toContain(secret.slice(0, 9));
    resetDeviceIdentityForTests();
    expect(getDeviceSecret(new MemoryStorage())).not.toBe(secret);
  });
});

describe("the fetch interceptor", () => {
  function install(values: { appIsOnline?: string; manuallyDisconnected?: string; onLine: boolean }) {
    window.localStorage.clear();
    if (values.appIsOnline) window.localStorage.setItem("appIsOnline", values.appIsOnline);
    if (values.manuallyDisconnected) window.localStorage.setItem("manuallyDisconnected", values.manuallyDisconnected);
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(values.onLine);
    const original = vi.fn(async () => new Response("ok"));
    window.fetch = original as unknown as typeof fetch;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "log").mockImplementation(() => {});
    new Function(fetchInterceptorScript)();
    return { original, warn };
  }

  it.each([
    { appIsOnline: undefined, manuallyDisconnected: undefined, onLine: false, blocked: false },
    { appIsOnline: "true", manuallyDisconnected: "true", onLine: false, blocked: false },
    { appIsOnline: "false", manuallyDisconnected: undefined, onLine: true, blocked: false },
    { appIsOnline: "false", manuallyDisconnected: undefined, onLine: false, blocked: true },
    { appIsOnline: "false", manuallyDisconnected: "true", onLine: true, blocked: true },
  ])("appIsOnline=$appIsOnline manual=$manuallyDisconnected onLine=$onLine → blocked $blocked", async (values) => {
    const { original, warn } = install(values);
    const url = `http://127.0.0.1:54321/rest/v1/Q7_tasks?select=*&sync_code=eq.${CODE}`;
    const call = window.fetch(url, { method: "post" });
    if (values.blocked) {
      await expect(call).rejects.toMatchObject({ name: "OfflineError", message: "App is in offline mode. Please go online to sync." });
      expect(original).not.toHaveBeenCalled();
      const line = warn.mock.calls.map((args) => args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" ")).join("\n");
      expect(line).toContain("🚫 Blocked fetch request (app offline): POST /rest/v1/Q7_tasks");
      expect(line).not.toContain(CODE);
      await expect(window.fetch("/index.txt")).resolves.toBeInstanceOf(Response);
    } else {
      await expect(call).resolves.toBeInstanceOf(Response);
      expect(original).toHaveBeenCalledWith(url, { method: "post" });
    }
    vi.restoreAllMocks();
  });
});

describe("the online start", () => {
  // manuallyDisconnected × appIsOnline × browser network → [provider, page mount]
  it.each([
    [false, null, true, true, true],
    [false, null, false, true, false],
    [false, "true", false, true, true],
    [false, "false", true, true, true],
    [false, "false", false, false, false],
    [true, "false", true, false, false],
    [true, "true", false, true, true],
    [true, null, false, true, false],
  ] as const)("manual=%s appIsOnline=%s network=%s → provider %s, mount %s", (manual, appIsOnline, network, provider, mount) => {
    const flags = { manuallyDisconnected: manual, appIsOnline, browserOnline: network };
    expect(providerStartOnline(flags)).toBe(provider);
    expect(pageMountOnline(flags)).toBe(mount);
  });

  it("mirrors each change to appIsOnline and fails outside its provider", () => {
    const storage = new MemoryStorage();
    const mode = new OnlineMode(storage, true, silent);
    function Probe() {
      const { isOnline, toggleOnline } = useOnline();
      return <button onClick={toggleOnline}>{isOnline ? "on" : "off"}</button>;
    }
    render(<OnlineProvider mode={mode}><Probe /></OnlineProvider>);
    screen.getByText("on").click();
    expect(storage.getItem("appIsOnline")).toBe("false");
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useOnline must be used within an OnlineProvider");
  });
});

describe("the connection check", () => {
  function setup(network = true) {
    const f = syncFixture({ online: network });
    const online = new OnlineMode(f.storage, true, silent);
    const state = new SyncState();
    return { ...f, online, state, deps: { env: f.env, online, state } };
  }

  it("goes online on a successful ping and turns error into idle", async () => {
    const c = setup();
    c.online.setOnline(false);
    c.storage.removeItem("appIsOnline");
    c.state.setSyncStatus("error");
    await checkConnection(c.deps);
    expect(c.online.isOnline).toBe(true);
    expect(c.state.syncStatus).toBe("idle");
    expect(c.log.lines).toContain("✅ Ping successful - online");
  });

  it("goes offline when the ping fails or takes longer than 3 s", async () => {
    const c = setup();
    c.db.failures.push({ table: "Q7_tasks", kind: "select", reply: { message: "down" } });
    await checkConnection(c.deps);
    expect([c.online.isOnline, c.state.syncStatus]).toEqual([false, "error"]);

    const d = setup();
    vi.useFakeTimers();
    d.db.beforeReply = () =>
      new Promise((_, reject) => d.db.lastSignal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    const running = checkConnection(d.deps);
    await vi.advanceTimersByTimeAsync(3000);
    await running;
    expect([d.online.isOnline, d.state.syncStatus]).toEqual([false, "error"]);
    expect(d.log.lines.some((line) => line.startsWith("🔌 Ping error - likely offline"))).toBe(true);
  });

  it("does nothing once appIsOnline reads false, and follows the browser flag otherwise", async () => {
    const c = setup(false);
    c.storage.setItem("appIsOnline", "false");
    await checkConnection(c.deps);
    expect(c.db.requests).toHaveLength(0);
    c.storage.removeItem("appIsOnline");
    await checkConnection(c.deps);
    expect([c.online.isOnline, c.state.syncStatus]).toEqual([false, "error"]);
    expect(c.db.requests).toHaveLength(0);
    expect(setOnlineAtMount(c.deps)).toBe(false);
  });
});

describe("user events", () => {
  it("inserts one row, skips without a code, and records offline mode once per code", async () => {
    const f = syncFixture();
    await trackUserEvent(CODE, "copy_code", "windows_1_x", undefined, f.db, silent);
    expect(f.db.table("Q7_user_events")).toMatchObject([{ sync_code: CODE, device_id: "windows_1_x", event_type: "copy_code", metadata: null }]);
    await trackUserEvent(null, "show_code", null, undefined, f.db, silent);
    for (let i = 0; i < 3; i++) await trackOfflineModeOnce(CODE, "windows_1_x", f.db, silent);
    expect(f.db.table("Q7_user_events").filter((row) => row.event_type === "offline_mode")).toHaveLength(1);
    f.db.failures.push({ table: "Q7_user_events", kind: "insert", reply: new Error("network down") });
    await expect(trackUserEvent(CODE, "show_code", null, undefined, f.db, silent)).resolves.toBeUndefined();
  });
});

describe("initializeApp", () => {
  it("recovers the code with the device's secret and loads the code's rows", async () => {
    const f = syncFixture({ code: null });
    let asked: Record<string, unknown> = {};
    f.db.rpcs.set("find_sync_code_for_device", (args) => ((asked = args), { data: CODE, error: null }));
    f.db.rpcs.set("ensure_default_task_lists", () => ({ data: [{ id: "L1", name: "Personal", position: 0 }], error: null }));
    f.db.table("Q7_tasks").push({ client_id: "r1", text: "[ENCRYPTED]", text_encrypted: await encryptText("from db", CODE), sync_code: CODE, sort_order: 1, created_at: "2026-01-01T00:00:00Z" });
    const result = await initializeApp(f.env);
    expect(result.syncCode).toBe(CODE);
    expect(asked).toEqual({ p_device_id: "windows_1_test", p_device_secret: "ab".repeat(32) });
    expect(f.adopted).toEqual([CODE]);
    expect(f.store.tasks.map((task) => [task.id, task.text, task.pinOrder])).toEqual([["r1", "from db", 0]]);
  });

  it("skips recovery after a disconnect and opens the code dialog", async () => {
    const f = syncFixture({ code: null });
    f.storage.setItem("manuallyDisconnected", "true");
    const onNoSyncCode = vi.fn();
    await initializeApp(f.env, { onNoSyncCode });
    expect(f.db.of("find_sync_code_for_device", "rpc")).toHaveLength(0);
    expect(onNoSyncCode).toHaveBeenCalledOnce();
    expect(f.storage.getItem("manuallyDisconnected")).toBeNull();
  });

  it("keeps unsent local tasks and edits, and drops dirty tasks whose row was deleted", async () => {
    const f = syncFixture();
    f.db.table("Q7_task_lists").push({ id: "L1", sync_code: CODE, name: "P", position: 0, deleted: false });
    f.db.table("Q7_tasks").push(
      { client_id: "edited", text: "old", sync_code: CODE, text_updated_at: "2026-01-01T00:00:00Z", created_at: "2026-01-01T00:00:00Z" },
      { client_id: "gone", text: "x", sync_code: CODE, deleted: true },
      { client_id: "clean", text: "theirs", sync_code: CODE, created_at: "2026-01-01T00:00:00Z" },
    );
    const edited = makeTask({ id: "edited", text: "new here", textUpdatedAt: Date.parse("2026-02-01T00:00:00Z"), isDirty: true });
    const offline = makeTask({ id: "offline", text: "added offline", isDirty: true });
    const gone = makeTask({ id: "gone", text: "x", isDirty: true });
    const tasks = [edited, offline, gone, makeTask({ id: "clean", text: "mine" })];
    f.storage.setItem(`tasks_${CODE}`, JSON.stringify(tasks));
    f.storage.setItem("dirtyTasksMetadata", JSON.stringify({ edited: { isDirty: true }, offline: { isDirty: true }, gone: { isDirty: true } }));
    f.store.initialize();
    await initializeApp(f.env);
    expect(f.store.tasks.map((task) => [task.id, task.text, task.isDirty])).toEqual([
      ["edited", "new here", true],
      ["clean", "theirs", false],
      ["offline", "added offline", true],
    ]);
  });

  it("takes a task read from its row as synced, so its completion marks the row and a reload keeps the mark", async () => {
    const f = syncFixture({ rows: true });
    f.db.table("Q7_task_lists").push({ id: "L1", sync_code: CODE, name: "P", position: 0, deleted: false });
    f.db.table("Q7_tasks").push({ client_id: "r1", text: "from elsewhere", sync_code: CODE, created_at: "2026-01-01T00:00:00Z" });
    f.store.initialize();
    await initializeApp(f.env);
    expect(f.store.tasks.map((task) => [task.id, task.lastSyncedAt !== undefined])).toEqual([["r1", true]]);
    const marks = JSON.parse(f.storage.getItem("dirtyTasksMetadata") ?? "{}") as Record<string, { lastSyncedAt?: number }>;
    expect(marks.r1?.lastSyncedAt).toBeTypeOf("number");

    f.storage.setItem("yoloMode", "true");
    f.store.completeTask("r1");
    await vi.waitFor(() => expect(f.db.table("Q7_tasks").find((row) => row.client_id === "r1")?.deleted).toBe(true));
  });

  it("shows the stored tasks and lists while the database has not answered, and takes its rows in once, when it does", async () => {
    const f = syncFixture();
    let answer = () => {};
    const held = new Promise<void>((resolve) => (answer = resolve));
    f.db.beforeReply = () => held;
    f.db.table("Q7_task_lists").push({ id: "L1", sync_code: CODE, name: "Errands", position: 0, deleted: false });
    f.db.table("Q7_tasks").push({ client_id: "stored", text: "from elsewhere", sync_code: CODE, list_id: "L1", created_at: "2026-01-01T00:00:00Z" });
    f.storage.setItem(`tasks_${CODE}`, JSON.stringify([makeTask({ id: "stored", text: "stored here", list_id: "L1" }), makeTask({ id: "offline", text: "added offline", isDirty: true, list_id: "L1" })]));
    f.storage.setItem("dirtyTasksMetadata", JSON.stringify({ offline: { isDirty: true } }));
    f.storage.setItem(`taskLists_${CODE}`, JSON.stringify([makeList({ id: "L1", name: "Errands", sync_code: CODE })]));
    render(
      <TaskPageProvider store={f.store}>
        <TaskHeaderListSelector />
        <TaskContent />
      </TaskPageProvider>,
    );
    const started = initializeApp(f.env);
    let finished = false;
    void started.then(() => (finished = true));
    expect(await screen.findByText("stored here")).toBeTruthy();
    expect(screen.getByText("added offline")).toBeTruthy();
    expect(screen.getAllByText(/Errands/).length).toBeGreaterThan(0);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(finished).toBe(false);
    answer();
    await started;
    expect(f.store.tasks.map((task) => [task.id, task.text])).toEqual([
      ["stored", "from elsewhere"],
      ["offline", "added offline"],
    ]);
    expect(await screen.findByText("from elsewhere")).toBeTruthy();
    expect(document.querySelectorAll('[data-task-id="stored"]')).toHaveLength(1);
  });

  it.each([
    { name: "with the code's lists stored, asks the database nothing", lists: true, asked: [] },
    // A page holding no lists at all still asks for them (a task needs one).
    { name: "without stored lists, asks for the code's lists only", lists: false, asked: ["Q7_task_lists select", "ensure_default_task_lists rpc"] },
  ])("offline: stays on local storage and $name", async ({ lists, asked }) => {
    const f = syncFixture();
    f.storage.setItem("appIsOnline", "false");
    f.storage.setItem("manuallyDisconnected", "true");
    f.storage.setItem(`tasks_${CODE}`, JSON.stringify([makeTask({ id: "local" })]));
    if (lists) f.storage.setItem(`taskLists_${CODE}`, JSON.stringify([{ id: "L1", sync_code: CODE, name: "P", color: "#D81E5B", position: 0, is_default: true }]));
    f.db.rpcs.set("ensure_default_task_lists", () => ({ data: [], error: null }));
    const pushSettings = vi.fn(async () => undefined);
    const result = await initializeApp(f.env, { pushSettings, setTimer: (run) => run() });
    expect(f.store.tasks.map((task) => task.id)).toEqual(["local"]);
    expect(f.db.requests.map((request) => `${request.table} ${request.kind}`)).toEqual(asked);
    expect(pushSettings).not.toHaveBeenCalled();
    expect(result.settingsPending).toBe(true);
    expect(f.log.lines).toContain("🚫 App is offline - using localStorage tasks and lists only");
  });

  it("online: pushes the settings after start-up and leaves nothing pending", async () => {
    const f = syncFixture();
    f.db.table("Q7_task_lists").push({ id: "L1", sync_code: CODE, name: "P", position: 0, deleted: false });
    const pushSettings = vi.fn(async () => undefined);
    const result = await initializeApp(f.env, { pushSettings, setTimer: (run) => run() });
    expect(pushSettings).toHaveBeenCalledWith(CODE);
    expect(result.settingsPending).toBe(false);
  });
});

beforeEach(() => window.localStorage.clear());
