// Runs in Chromium, bundled from the page's own modules: the real syncTasks
// of N tasks, all dirty, against the stand-in; and the floor of one raw
// fetch and one raw upsert of the same rows over the same transport.
import { TaskStore } from "../../web/app/tasks/taskStore";
import type { Task, TaskList } from "../../web/app/tasks/types";
import { databaseClientFor, LOCAL_PUBLIC_KEY, SYNC_CODE_HEADER } from "../../web/app/sync/databaseClient";
import type { SyncDatabase } from "../../web/app/sync/database";
import type { SyncEnv } from "../../web/app/sync/env";
import { TaskSyncEngine } from "../../web/app/sync/engine";
import { fetchPublicIp } from "../../web/app/sync/ipEcho";
import { OnlineMode } from "../../web/app/sync/online";
import { SyncState } from "../../web/app/sync/syncState";
import { ensureSyncContext } from "../../web/app/sync/taskListSync";
import { uploadRow } from "../../web/app/sync/taskUpload";

declare global {
  interface Window {
    __Q7_BENCH_DB_URL: string;
    q7SyncBench: typeof api;
    q7Trace: () => [string, number, number][];
  }
}

interface Setup {
  store: TaskStore;
  engine: TaskSyncEngine;
  state: SyncState;
  errors: string[];
  code: string;
  round: number;
}

let current: Setup | null = null;

function logger(errors: string[]) {
  const keep = (...args: unknown[]) => errors.push(args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" "));
  return { log: () => {}, info: () => {}, debug: () => {}, warn: () => {}, error: keep };
}

function tasksFor(count: number, listId: string): Task[] {
  const start = Date.parse("2026-01-01T00:00:00.000Z");
  // Task ids are unique across codes: each set gets a tail of its own.
  const tail = crypto.getRandomValues(new Uint32Array(1))[0].toString(36).padStart(7, "0").slice(0, 4);
  return Array.from({ length: count }, (_, i) => ({
    id: `task_${start + i}_${tail}${i.toString(36).padStart(5, "0")}`,
    text: i % 7 === 0 ? `Task ${i} see example.com/page/${i}` : `Task number ${i} with a little text`,
    createdAt: start + i,
    updatedAt: start + i,
    textUpdatedAt: start + i,
    isPinned: false,
    sort_order: i,
    list_id: listId,
    isDirty: true,
  }));
}

/** Every task dirty with the order moved by one, as an add leaves them. */
function markAllDirty(setup: Setup): void {
  setup.round += 1;
  const round = setup.round;
  setup.store.setTasks(setup.store.tasks.map((task, index) => ({ ...task, sort_order: index + round, isDirty: true })));
}

async function timed(run: () => Promise<void>): Promise<number> {
  const t0 = performance.now();
  await run();
  return performance.now() - t0;
}

const api = {
  /** A fresh page state for `code` with `count` tasks; the first sync (not timed) writes their rows. */
  async prepare(code: string, count: number): Promise<void> {
    localStorage.clear();
    localStorage.setItem("syncCode", code);
    const errors: string[] = [];
    const log = logger(errors);
    const storage = window.localStorage;
    const store = new TaskStore({ storage, log, getSyncCode: () => code, getDeviceId: () => "windows_1765843200000_benchdev0" });
    const env: SyncEnv = {
      dbFor: () => databaseClientFor(code) as unknown as SyncDatabase,
      store,
      storage,
      log,
      now: () => Date.now(),
      getDeviceId: () => "windows_1765843200000_benchdev0",
      getDeviceSecret: () => "ab".repeat(32),
      fetchPublicIp: () => fetchPublicIp(undefined, `${window.__Q7_BENCH_DB_URL}/ip`),
      userAgent: () => navigator.userAgent,
      isBrowserOnline: () => true,
      adoptSyncCode: () => {},
    };
    await ensureSyncContext(env, { selectedListId: null });
    const list: TaskList | undefined = store.taskLists[0];
    if (!list) throw new Error(`no task lists for the code: ${errors.join("; ")}`);
    store.setTasks(tasksFor(count, list.id));
    const state = new SyncState();
    const engine = new TaskSyncEngine({ env, online: new OnlineMode(storage, true, log), state });
    current = { store, engine, state, errors, code, round: 0 };
    await engine.syncTasks(true);
    api.check(count);
  },

  /** One timed sync of every task, all dirty. */
  async sync(count: number): Promise<number> {
    const setup = current!;
    markAllDirty(setup);
    const ms = await timed(() => setup.engine.syncTasks(true));
    api.check(count);
    return ms;
  },

  /** The sync must have ended well: every task clean, none lost, no error logged. */
  check(count: number): void {
    const { store, state, errors } = current!;
    const dirty = store.tasks.filter((task) => task.isDirty).length;
    if (state.syncStatus !== "idle" || store.tasks.length !== count || dirty > 0 || errors.length > 0) {
      throw new Error(`sync did not end well: status ${state.syncStatus}, ${store.tasks.length} tasks, ${dirty} dirty; ${errors.slice(0, 3).join("; ")}`);
    }
  },

  /** The floor: one raw GET of the code's rows and one raw upsert of the same rows (as the sync writes them). */
  async floor(count: number): Promise<number> {
    const setup = current!;
    markAllDirty(setup);
    const context = { syncCode: setup.code, deviceId: "windows_1765843200000_benchdev0", now: Date.now() };
    const rows = await Promise.all(setup.store.tasks.map((task) => uploadRow(task, "full", context)));
    const base = window.__Q7_BENCH_DB_URL;
    const headers = { apikey: LOCAL_PUBLIC_KEY, Authorization: `Bearer ${LOCAL_PUBLIC_KEY}`, [SYNC_CODE_HEADER]: setup.code };
    const code = encodeURIComponent(setup.code);
    return timed(async () => {
      const read = await fetch(`${base}/rest/v1/Q7_tasks?select=*&sync_code=eq.${code}`, { headers });
      const fetched = (await read.json()) as unknown[];
      if (!read.ok || fetched.length !== count) throw new Error(`floor read: ${read.status}, ${fetched.length} rows`);
      const write = await fetch(`${base}/rest/v1/Q7_tasks?on_conflict=client_id&select=client_id`, {
        method: "POST",
        headers: { ...headers, "Content-Type": "application/json", Prefer: "resolution=merge-duplicates,return=representation" },
        body: JSON.stringify(rows),
      });
      const written = (await write.json()) as unknown[];
      if (!write.ok || written.length !== count) throw new Error(`floor upsert: ${write.status}, ${written.length} rows`);
    });
  },
};

window.q7SyncBench = api;
// With ?trace=1 every request is recorded (start, duration, what), to see where a sync spends its time.
const trace: [string, number, number][] = [];
if (new URLSearchParams(location.search).get("trace") === "1") {
  const realFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const t0 = performance.now();
    const url = String(input instanceof Request ? input.url : input);
    const reply = await realFetch(input, init);
    const size = (await reply.clone().arrayBuffer()).byteLength;
    trace.push([`${init?.method ?? "GET"} ${url.replace(/^https?:\/\/[^/]+/, "").split("?")[0]} ${size} bytes`, t0, performance.now()]);
    return reply;
  };
}
window.q7Trace = () => trace.splice(0);
