// The task sync engine: `syncTasks`, the background schedule, the focus
// sync and the realtime subscription "tasks-changes".
import type { Task } from "@/app/tasks/types";
import { readAllRows } from "./database";
import { decryptText, isEncryptedValue } from "./encryption";
import { quietFor, storedSyncCode, timeOf, type SyncEnv } from "./env";
import { storedOffline, type OnlineMode } from "./online";
import { isNetworkFailure } from "./networkFailure";
import { joinWithRealtimeToken } from "./realtimeToken";
import { redact } from "./redact";
import type { SyncState } from "./syncState";
import { TaskListSync } from "./taskListSync";
import { mergeTasks, onlyOrderDiffers, placeInOrder } from "./taskMerge";
import { TASKS, changeTimes, checkTaskRow, checkTaskRows, decryptTaskRows, inStoredOrder, type TaskRow } from "./taskRows";
import { changesToSend, planUpload, rowStates, uploadRow, upsertTaskRows, withStoredTime } from "./taskUpload";

export { isNetworkFailure };

export const SYNC_WATCHDOG_MS = 30_000;
export const INITIAL_SYNC_MS = 5_000;
export const PERIODIC_SYNC_MS = 30_000;
export const REALTIME_DEBOUNCE_MS = 300;
export const MANUAL_ERROR_RESET_MS = 3_000;
/** New tasks typed within this time of each other go up in one write. */
export const NEW_TASK_BATCH_MS = 150;
const DECRYPTING_ABOVE = 5;

export interface EngineDeps {
  env: SyncEnv;
  online: OnlineMode;
  state: SyncState;
  /** Moves the keyboard focus into the task input (selecting its text when asked). */
  focusInput?: (select: boolean) => void;
  /** The task input's text as it is now. */
  inputText?: () => string;
}

/** The code changed while a sync ran: its rows are no longer the page's. */
class CodeChanged extends Error {
  constructor() {
    super("Sync code changed");
    this.name = "CodeChanged";
  }
}

class QueryFailure extends Error {
  constructor(
    readonly label: string,
    readonly cause: unknown,
  ) {
    super(`${label} ${String((cause as { message?: unknown })?.message ?? cause)}`);
    this.name = "QueryFailure";
  }
}

function sameTask(a: Task, b: Task): boolean {
  return (
    a.updatedAt === b.updatedAt &&
    a.text === b.text &&
    a.textUpdatedAt === b.textUpdatedAt &&
    a.sort_order === b.sort_order &&
    a.isPinned === b.isPinned &&
    a.pinOrder === b.pinOrder &&
    (a.list_id ?? null) === (b.list_id ?? null)
  );
}

export class TaskSyncEngine {
  private running: Promise<boolean> | null = null;
  private stopSchedule: (() => void) | null = null;
  private stopRealtime: (() => void) | null = null;
  private manualReset: ReturnType<typeof setTimeout> | null = null;
  private runningController: AbortController | null = null;
  private readonly newTaskIds = new Set<string>();
  private newTaskTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: EngineDeps) {}

  private get env(): SyncEnv {
    return this.deps.env;
  }

  /** One two-way sync; the outcome is the sync state, the task list and the online mode. */
  syncTasks = async (manual = false): Promise<void> => {
    const { state, online, env } = this.deps;
    if (state.syncStatus === "syncing") return;
    if (!online.isOnline && !env.isBrowserOnline()) {
      env.log.log("🚫 Sync blocked: App is in offline mode and navigator.onLine is false");
      state.setSyncStatus("error");
      return;
    }
    if (manual) {
      if (this.manualReset) clearTimeout(this.manualReset);
      state.setSyncStatus("syncing");
    }
    // Overlapping syncs fold into the one running.
    await (this.running ?? this.runOnce(manual));
  };

  private runOnce(manual: boolean): Promise<boolean> {
    const run = this.sync(manual).finally(() => {
      if (this.running === run) this.running = null;
    });
    this.running = run;
    return run;
  }

  private async sync(manual: boolean): Promise<boolean> {
    const { state, online, env } = this.deps;
    const { log, store } = env;
    const code = storedSyncCode(env);
    if (!code) {
      if (manual) state.setSyncStatus("idle");
      return false;
    }
    const controller = new AbortController();
    this.runningController = controller;
    const signal = controller.signal;
    // The watchdog only reports: a slow sync that is getting somewhere goes on
    // to its merge; a request that gets no answer at all ends on its own time-out.
    const watchdog = setTimeout(() => {
      log.error("⏱️ Sync timeout after 30 seconds");
      if (state.syncStatus !== "syncing") state.setSyncStatus("error");
    }, SYNC_WATCHDOG_MS);
    const check = () => {
      if (storedSyncCode(env) !== code) throw new CodeChanged();
    };
    try {
      await TaskListSync(env, signal);
      check();
      const db = env.dbFor(code);
      // First fetch: the state of every row before anything goes up.
      // The page holds about as many tasks as the code has rows.
      const first = await readAllRows(
        () => db.from(TASKS).select("id,client_id,updated_at,text_updated_at,pin_updated_at,list_updated_at,deleted").eq("sync_code", code).order("id", { ascending: true }).abortSignal(signal),
        { expectedRows: store.tasks.length },
      );
      check();
      if (first.error) {
        log.error("Initial fetch error:", redact(first.error));
        throw new QueryFailure("Initial fetch error:", first.error);
      }
      const states = rowStates(first.data ?? []);
      const uploadedIds = await this.upload(code, states, signal);
      check();

      // The address record never fails a sync nor holds up its second fetch.
      const [, second] = await Promise.all([
        this.recordIp(code, signal),
        readAllRows(() => inStoredOrder(db.from(TASKS).select("*").eq("sync_code", code)).abortSignal(signal), {
          expectedRows: (first.data ?? []).length + uploadedIds.size,
        }),
      ]);
      check();
      if (second.error) {
        log.error("Final fetch error:", redact(second.error));
        throw new QueryFailure("Final fetch error:", second.error);
      }
      let rows = checkTaskRows(second.data, log);
      if (rows.length > 0) {
        const many = rows.length > DECRYPTING_ABOVE;
        if (many) state.setDecrypting(true);
        try {
          rows = await decryptTaskRows(rows, code);
        } catch (error) {
          log.error("[SYNC] Decryption failed:", redact(error));
        } finally {
          if (many) state.setDecrypting(false);
        }
      }
      check();
      const merged = mergeTasks({
        local: store.tasks,
        rows,
        recentlyDeletedIds: store.recentlyDeletedIds,
        pendingOperationIds: store.pendingOperationIds,
        uploadedIds,
        now: env.now(),
      });
      store.setTasks(merged);
      store.saveDirty();
      store.saveTasks();
      state.setLastSyncTime(new Date(env.now()));
      clearTimeout(watchdog);
      if (!online.isOnline) {
        log.log("✅ Sync successful - marking as online");
        online.setOnline(true);
      }
      state.setSyncStatus("idle");
      return true;
    } catch (error) {
      clearTimeout(watchdog);
      if (error instanceof CodeChanged || storedSyncCode(env) !== code) {
        // Nothing of the old code's sync applies any more; the new code's schedule takes over.
        log.log("[SYNC] Sync code changed - ending this sync");
        state.setSyncStatus("idle");
        return false;
      }
      const cause = error instanceof QueryFailure ? error.cause : error;
      log.error("Sync error:", redact(cause));
      if (isNetworkFailure(cause, env.isBrowserOnline())) {
        log.log("🔌 Network error detected - marking as offline");
        online.setOnline(false);
        state.setSyncStatus("error");
      } else {
        state.setSyncStatus("error");
        if (manual) {
          this.manualReset = setTimeout(() => {
            this.manualReset = null;
            if (state.syncStatus === "error") state.setSyncStatus("idle");
          }, MANUAL_ERROR_RESET_MS);
        }
      }
      return false;
    } finally {
      if (this.runningController === controller) this.runningController = null;
    }
  }

  /** Ends the running sync at once (the code changed under it). */
  private endRunningSync(): void {
    this.runningController?.abort(new CodeChanged());
  }

  /** Uploads the dirty tasks; returns the ids written. */
  private upload(code: string, states: ReturnType<typeof rowStates>, signal: AbortSignal): Promise<Set<string>> {
    const { store } = this.env;
    return this.uploadTasks(code, store.tasks.filter((task) => task.isDirty && !store.recentlyDeletedIds.has(task.id)), states, signal);
  }

  /** Uploads these tasks as the first fetch's row states allow; returns the ids written. */
  private async uploadTasks(code: string, dirty: readonly Task[], states: ReturnType<typeof rowStates>, signal: AbortSignal): Promise<Set<string>> {
    const { env } = this;
    const { store, log } = env;
    if (dirty.length === 0) return new Set();
    const context = { syncCode: code, deviceId: env.getDeviceId(), now: env.now() };
    const sent = new Map<string, Task>();
    const prepared = await Promise.all(
      dirty.map(async (task) => {
        const state = states.get(task.id);
        const plan = planUpload(task, state);
        if (plan === "skip") return null;
        try {
          const row = await uploadRow(task, plan, context, changesToSend(task, state, plan));
          if (!row) log.error(`[SYNC] ❌ Encryption failed for task ${task.id}, keeping it local`);
          else sent.set(task.id, task);
          return row;
        } catch (error) {
          log.error(`[SYNC] ❌ Error uploading task ${task.id}`, redact(error));
          return null;
        }
      }),
    );
    const rows = prepared.filter((row): row is Record<string, unknown> => row !== null);
    const outcome = await upsertTaskRows(env.dbFor(code), rows, signal, (taskId, error) => {
      if (taskId) log.error(`[SYNC] ❌ Error uploading task ${taskId}`, redact(error));
      else log.error("[SYNC] ❌ Error uploading a batch of tasks, retrying one by one", redact(error));
    });
    if (outcome.uploaded.size > 0) {
      const now = env.now();
      const present = new Set(store.tasks.map((task) => task.id));
      // Completed while its first upload ran: the completion has a row to delete after all.
      for (const id of outcome.uploaded) if (!present.has(id) && !sent.get(id)?.lastSyncedAt) store.noteRowWritten(id, now);
      const next = store.tasks.map((task) => {
        const was = sent.get(task.id);
        if (!was || !outcome.uploaded.has(task.id)) return task;
        // A change made after the upload began keeps the task dirty; its row
        // exists all the same, so a completion must write the deletion.
        if (!sameTask(was, task)) return task.lastSyncedAt ? task : { ...task, lastSyncedAt: now };
        return withStoredTime({ ...task, isDirty: false, lastSyncedAt: now }, outcome.storedAt.get(task.id));
      });
      store.setTasks(next);
      store.saveDirty();
      store.saveTasks();
    }
    return outcome.uploaded;
  }

  private async recordIp(code: string, signal: AbortSignal): Promise<void> {
    const { env } = this;
    try {
      const ip = await env.fetchPublicIp();
      const result = await env
        .dbFor(code)
        .rpc("log_sync_ip_address", { p_sync_code: code, p_device_id: env.getDeviceId(), p_ip_address: ip })
        .abortSignal(signal);
      if (result.error) env.log.warn("[SYNC] ⚠️ Failed to log IP address:", redact(result.error));
    } catch (error) {
      env.log.warn("[SYNC] ⚠️ Failed to log IP address:", redact(error));
    }
  }

  // ---- new tasks ----

  /**
   * A task added here goes up at once, with the others added in the same
   * moment, instead of waiting for the next sync after the quiet period:
   * the other devices show it through realtime within a second or so.
   * Edits, moves and completions keep their own ways and batches.
   */
  private queueNewTask = (taskId: string): void => {
    this.newTaskIds.add(taskId);
    if (this.newTaskTimer !== null) return;
    this.newTaskTimer = setTimeout(() => {
      this.newTaskTimer = null;
      void this.uploadNewTasks();
    }, NEW_TASK_BATCH_MS);
  };

  private async uploadNewTasks(): Promise<void> {
    const { env, online } = this.deps;
    const { store, log } = env;
    const ids = new Set(this.newTaskIds);
    this.newTaskIds.clear();
    const code = storedSyncCode(env);
    // Offline (or offline mode): the next sync that succeeds takes them up.
    if (!code || !online.isOnline || !env.isBrowserOnline() || storedOffline(env.storage)) return;
    const tasks = store.tasks.filter((task) => ids.has(task.id) && task.isDirty && !task.lastSyncedAt && !store.recentlyDeletedIds.has(task.id));
    if (tasks.length === 0) return;
    // Each request ends on its own when it gets no answer; the task then waits for the next sync.
    try {
      await this.uploadTasks(code, tasks, new Map(), new AbortController().signal);
    } catch (error) {
      log.error("[SYNC] ❌ Error uploading new tasks", redact(error));
    }
  }

  // ---- background schedule ----

  startSchedule(): () => void {
    const { env, state } = this.deps;
    const log = env.log;
    this.stopSchedule?.();
    if (!storedSyncCode(env)) {
      log.log("[Background Sync] No sync code, skipping periodic sync");
      return () => {};
    }
    log.log("[Background Sync] Starting periodic sync (initial: 5s, then every 30s)");
    const initial = setTimeout(() => {
      log.log("[Background Sync] Running initial sync...");
      if (state.syncStatus !== "syncing") void this.syncTasks(false);
    }, INITIAL_SYNC_MS);
    const periodic = setInterval(() => {
      const quiet = quietFor(env);
      if (quiet !== null) {
        log.log(`[Background Sync] Skipping periodic sync - recent user action (${quiet}ms ago)`);
        return;
      }
      if (state.syncStatus === "syncing") {
        log.log("[Background Sync] Skipping periodic sync - already syncing");
        return;
      }
      log.log("[Background Sync] Running periodic sync...");
      void this.syncTasks(false);
    }, PERIODIC_SYNC_MS);
    const stop = () => {
      clearTimeout(initial);
      clearInterval(periodic);
      if (this.stopSchedule === stop) this.stopSchedule = null;
      log.log("[Background Sync] Cleaning up periodic sync");
    };
    this.stopSchedule = stop;
    return stop;
  }

  // ---- focus ----

  /** The page window gained focus (or the shell's window did). */
  onWindowFocus = (line = "Window focused - syncing tasks..."): void => {
    const { env, state } = this.deps;
    setTimeout(() => this.deps.focusInput?.(false), 50);
    if (storedSyncCode(env) && state.syncStatus === "idle") {
      env.log.log(line);
      void this.syncTasks(false);
    }
  };

  /**
   * The shell showed the window again: focus the input and select its text; no
   * sync. Text typed since the show (a fast typist starts right after the hotkey)
   * is not selected, or the next key would type over it.
   */
  onWindowRestored = (): void => {
    const before = this.deps.inputText?.();
    setTimeout(() => this.deps.focusInput?.(this.deps.inputText?.() === before), 50);
  };

  // ---- realtime ----

  startRealtime(): () => void {
    const { env } = this.deps;
    this.stopRealtime?.();
    const code = storedSyncCode(env);
    if (!code) return () => {};
    const log = env.log;
    const db = env.dbFor(code);
    const pending = new Map<string, { eventType: string; row: TaskRow | null; old: TaskRow | null }>();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const apply = () => {
      timer = null;
      const events = [...pending.values()];
      pending.clear();
      void this.applyRealtime(code, events);
    };
    const channel = db
      .channel("tasks-changes")
      .on("postgres_changes", { event: "*", schema: "public", table: TASKS, filter: `sync_code=eq.${code}` }, (payload) => {
        const row = checkTaskRow(payload.new);
        const old = checkTaskRow(payload.old);
        const target = row ?? old;
        if (!target) {
          log.warn("[Realtime] Skipping an event without a task id");
          return;
        }
        const rowCode = (row ?? old)?.sync_code;
        if (typeof rowCode === "string" && rowCode !== code) {
          log.warn("[Realtime] Skipping an event for another sync code");
          return;
        }
        const store = env.store;
        if (payload.eventType !== "DELETE" && row) {
          if (store.recentlyDeletedIds.has(row.client_id)) {
            log.log("🛑 [Realtime] Skipping event for recently deleted task:", row.client_id);
            pending.delete(row.client_id);
            return;
          }
          if (store.pendingOperationIds.has(row.client_id)) {
            log.log("⏳ [Realtime] Skipping event for task with pending operation:", row.client_id);
            pending.delete(row.client_id);
            return;
          }
        }
        // The last event of each row wins; every row of a burst is applied.
        pending.delete(target.client_id);
        pending.set(target.client_id, { eventType: payload.eventType, row, old });
        if (timer) clearTimeout(timer);
        timer = setTimeout(apply, REALTIME_DEBOUNCE_MS);
      });
    const stopJoin = joinWithRealtimeToken(
      db,
      channel,
      (status, error) => log.log("Realtime subscription status:", status, ...(error ? [redact(error)] : [])),
      log,
    );
    const stop = () => {
      stopJoin();
      if (timer) clearTimeout(timer);
      pending.clear();
      log.log("Cleaning up realtime subscription");
      void db.removeChannel(channel);
      if (this.stopRealtime === stop) this.stopRealtime = null;
    };
    this.stopRealtime = stop;
    return stop;
  }

  private async applyRealtime(code: string, events: { eventType: string; row: TaskRow | null; old: TaskRow | null }[]): Promise<void> {
    const { env, state } = this.deps;
    const { store, log } = env;
    const texts = await Promise.all(
      events.map(async ({ row }) => {
        if (!row) return null;
        if (isEncryptedValue(row.text_encrypted)) {
          const text = await decryptText(row.text_encrypted as string, code);
          if (text) return text;
        }
        return row.text;
      }),
    );
    if (storedSyncCode(env) !== code) return;
    const now = env.now();
    let tasks = store.tasks;
    events.forEach(({ eventType, row, old }, index) => {
      const id = (row ?? old)?.client_id;
      if (!id) return;
      if (eventType === "DELETE") {
        tasks = tasks.filter((task) => task.id !== id);
        return;
      }
      if (!row) return;
      const text = texts[index] ?? row.text;
      const mine = tasks.find((task) => task.id === id);
      const updatedAt = timeOf(row.updated_at) ?? timeOf(row.created_at) ?? 0;
      if (eventType === "INSERT") {
        if (mine || row.completed || row.deleted) return;
        const task: Task = {
          id,
          text,
          createdAt: timeOf(row.created_at) ?? 0,
          updatedAt,
          textUpdatedAt: timeOf(row.text_updated_at) ?? timeOf(row.created_at) ?? 0,
          isPinned: row.is_pinned === true,
          sort_order: row.sort_order ?? 0,
          list_id: row.list_id ?? null,
          isDirty: false,
          lastSyncedAt: now,
        };
        if (row.pin_order !== null && row.pin_order !== undefined) task.pinOrder = row.pin_order;
        tasks = placeInOrder(tasks, Object.assign(task, changeTimes(row)));
        return;
      }
      // UPDATE
      if (row.completed || row.deleted) {
        tasks = tasks.filter((task) => task.id !== id);
        return;
      }
      if (!mine) return;
      let next: Task | null = null;
      if (store.recentlyReorderedIds.has(id)) {
        log.log("🛡️ [Realtime] Shielding recently reordered task:", id);
      } else if ((mine.sort_order ?? 0) !== (row.sort_order ?? 0)) {
        next = {
          ...mine,
          sort_order: row.sort_order ?? 0,
          isDirty: mine.isDirty && !onlyOrderDiffers(mine, { ...row, text }),
          updatedAt,
        };
        if (mine.isPinned && row.is_pinned && row.pin_order !== null && row.pin_order !== undefined && mine.pinOrder !== row.pin_order) {
          next.pinOrder = row.pin_order;
        }
      } else if (mine.isDirty) {
        // unsent changes here stay
      } else if ((mine.updatedAt ?? 0) >= updatedAt) {
        log.log("⏭️ [Realtime] Skipping stale update for task:", id);
      } else {
        next = {
          ...mine,
          text,
          updatedAt,
          textUpdatedAt: timeOf(row.text_updated_at) ?? mine.textUpdatedAt,
          isPinned: row.is_pinned === true,
          sort_order: row.sort_order ?? 0,
          list_id: row.list_id ?? null,
          lastSyncedAt: now,
          ...changeTimes(row),
        };
        if (row.pin_order !== null && row.pin_order !== undefined) next.pinOrder = row.pin_order;
        else delete next.pinOrder;
      }
      if (next) {
        const replacement = next;
        tasks = tasks.map((task) => (task.id === id ? replacement : task));
      }
    });
    if (tasks !== store.tasks) store.setTasks(tasks);
    state.setLastSyncTime(new Date(now));
  }

  /**
   * Follows the current code: schedule and realtime run while one is set. A
   * page in offline mode opens its channel once the mode turns online.
   */
  follow(onCodeChange: (listener: () => void) => () => void): () => void {
    const openRealtime = () => {
      if (!this.stopRealtime && storedSyncCode(this.env) && !storedOffline(this.env.storage)) this.startRealtime();
    };
    const restart = () => {
      this.endRunningSync();
      this.stopSchedule?.();
      this.stopRealtime?.();
      if (storedSyncCode(this.env)) {
        this.startSchedule();
        openRealtime();
      } else {
        this.env.log.log("[Background Sync] No sync code, skipping periodic sync");
      }
    };
    restart();
    const stop = onCodeChange(restart);
    const stopMode = this.deps.online.subscribe(() => {
      if (this.deps.online.isOnline) openRealtime();
    });
    const stopAdds = this.env.store.onTaskAdded(this.queueNewTask);
    return () => {
      stopAdds();
      if (this.newTaskTimer !== null) clearTimeout(this.newTaskTimer);
      this.newTaskTimer = null;
      this.newTaskIds.clear();
      stopMode();
      stop();
      this.stopSchedule?.();
      this.stopRealtime?.();
    };
  }
}
