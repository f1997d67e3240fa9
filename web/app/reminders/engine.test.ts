import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "../tasks/testing";
import { ReminderEngine, type ShellEventListener } from "./engine";
import { loadLocalReminders, readPendingReminderDeletions } from "./localStore";
import { FakeReminderDb, FakeShellReminders, reminder, silentLog } from "./testing";
import { REMINDERS_KEY, type Reminder } from "./types";

const NOW = Date.parse("2026-03-10T12:00:00.000Z");
const CODE = "ABCD-EFGH";

interface Fixture {
  engine: ReminderEngine;
  storage: MemoryStorage;
  db: FakeReminderDb;
  shell: FakeShellReminders;
  fire(event: "reminder-fired" | "reminder-completed", payload: unknown): void;
}

function setup(options: { stored?: Reminder[]; withDb?: boolean; log?: typeof silentLog } = {}): Fixture {
  const storage = new MemoryStorage();
  if (options.stored) storage.setItem(REMINDERS_KEY, JSON.stringify(options.stored));
  const db = new FakeReminderDb();
  const shell = new FakeShellReminders();
  const handlers = new Map<string, (payload: unknown) => void>();
  const listen: ShellEventListener = (event, handler) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  };
  const engine = new ReminderEngine({
    storage,
    db: options.withDb === false ? null : db,
    shell,
    listen,
    log: options.log ?? silentLog,
  });
  return { engine, storage, db, shell, fire: (event, payload) => handlers.get(event)?.(payload) };
}

const settle = () => vi.advanceTimersByTimeAsync(1);
const ids = (list: readonly { id: string }[]) => list.map((r) => r.id).sort();

let current: ReminderEngine | null = null;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  current?.stop();
  current = null;
  vi.useRealTimers();
});

function started(f: Fixture, code: string | null): Fixture {
  current = f.engine;
  f.engine.start(code);
  return f;
}

/** A reminder made and then cancelled while its row can't be marked deleted (the database stays failing). */
async function cancelledWithoutItsRow(f: Fixture): Promise<Reminder> {
  await settle();
  const made = await f.engine.createReminder("t1", "Pay rent", new Date(NOW + 60_000));
  f.db.deletesFail = true;
  expect(await f.engine.cancelReminder(made.id)).toBe(false);
  return made;
}

describe("the merge of database, local store and shell", () => {
  const dbOnly = reminder({ taskClientId: "t1" });
  const localOnly = reminder({ taskClientId: "t2" });
  const deletedElsewhere = reminder({ taskClientId: "t3" });
  const both = reminder({ taskClientId: "t4" });
  const bothNewerInDb = { ...both, fireDate: "2031-05-05T05:00:00.000Z" };

  it.each([
    {
      name: "a database reminder reaches the list and the shell",
      db: [dbOnly],
      local: [],
      list: [dbOnly.id],
      shell: [dbOnly.id],
    },
    {
      name: "a local reminder the database never had stays, local-only",
      db: [],
      local: [localOnly],
      list: [localOnly.id],
      shell: [localOnly.id],
    },
    {
      name: "a local reminder deleted in the database goes from list and shell",
      db: [],
      deleted: [deletedElsewhere],
      local: [deletedElsewhere],
      held: [deletedElsewhere],
      list: [],
      shell: [],
    },
    {
      name: "the shell loses what the page does not know",
      db: [dbOnly],
      local: [],
      held: [localOnly],
      list: [dbOnly.id],
      shell: [dbOnly.id],
    },
  ])("$name", async ({ db: rows, deleted = [], local, held = [], list, shell: inShell }) => {
    const f = setup({ stored: local });
    rows.forEach((r) => f.db.put(r, CODE));
    deleted.forEach((r) => f.db.put(r, CODE, true));
    held.forEach((r) => f.shell.held.set(r.id, r));
    started(f, CODE);
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual([...list].sort());
    expect(ids(loadLocalReminders(f.storage))).toEqual([...list].sort());
    expect([...f.shell.held.keys()].sort()).toEqual([...inShell].sort());
  });

  describe("reminders of tasks deleted or completed on another device", () => {
    const logged = () => {
      const lines: string[] = [];
      const log = { log: (...parts: unknown[]) => void lines.push(parts.join(" ")), warn: () => {}, error: () => {} };
      return { lines, log };
    };
    const gone = reminder({ taskClientId: "t_done" });
    const goneLocalOnly = reminder({ taskClientId: "t_done_local" });
    const replacedBefore = reminder({ taskClientId: "t_live" });
    const current = reminder({ taskClientId: "t_live" });
    const restored = reminder({ taskClientId: "t_restored" });

    it.each([
      {
        name: "an active row whose task is gone is soft-deleted and leaves list, store and shell",
        db: [gone],
        local: [gone],
        goneTasks: ["t_done"],
        list: [],
        deletedRows: [gone.id],
        line: `[syncReminders] Cloud reminder task was deleted on another platform: ${gone.id}`,
      },
      {
        name: "a local-only reminder whose task is gone leaves list, store and shell",
        db: [],
        local: [goneLocalOnly],
        goneTasks: ["t_done_local"],
        list: [],
        deletedRows: [],
        line: `Removed locally: reminder/task was deleted on another device: ${goneLocalOnly.id}`,
      },
      {
        name: "a task whose earlier reminder was replaced keeps its new one",
        db: [current],
        deleted: [replacedBefore],
        local: [current],
        goneTasks: [],
        list: [current.id],
        deletedRows: [replacedBefore.id],
      },
      {
        name: "a task whose row was restored keeps its reminder",
        db: [restored],
        local: [restored],
        goneTasks: [],
        list: [restored.id],
        deletedRows: [],
      },
    ])("$name", async ({ db: rows, deleted = [], local, goneTasks, list, deletedRows, line }) => {
      const { lines, log } = logged();
      const f = setup({ stored: local, log });
      rows.forEach((r) => f.db.put(r, CODE));
      deleted.forEach((r) => f.db.put(r, CODE, true));
      local.forEach((r) => f.shell.held.set(r.id, r));
      f.db.goneTasks.set(CODE, new Set(goneTasks));
      started(f, CODE);
      await settle();
      expect(ids(f.engine.getState().reminders)).toEqual([...list].sort());
      expect(ids(loadLocalReminders(f.storage))).toEqual([...list].sort());
      expect([...f.shell.held.keys()].sort()).toEqual([...list].sort());
      expect([...f.db.rows.values()].filter((r) => r.deleted).map((r) => r.reminder.id).sort()).toEqual([...deletedRows].sort());
      if (line) expect(lines).toContain(line);
    });

    it("keeps every reminder when the task rows can't be read", async () => {
      const f = setup({ stored: [gone] });
      f.db.put(gone, CODE);
      f.db.goneTasks.set(CODE, new Set(["t_done"]));
      f.db.taskReadsFail = true;
      started(f, CODE);
      await settle();
      expect(ids(f.engine.getState().reminders)).toEqual([gone.id]);
      expect([...f.shell.held.keys()]).toEqual([gone.id]);
    });
  });

  describe("a completion committed on this device", () => {
    it.each([{ code: CODE }, { code: null }])("ends the task's reminder in shell, store and database (code: $code), and only that task's", async ({ code }) => {
      const f = started(setup({ withDb: code !== null }), code);
      await settle();
      const done = await f.engine.createReminder("t_done", "Pay rent", new Date(NOW + 600_000));
      const other = await f.engine.createReminder("t_other", "Call Ana", new Date(NOW + 600_000));
      await f.engine.onTaskCompleted("t_done");
      expect(ids(f.engine.getState().reminders)).toEqual([other.id]);
      expect(ids(loadLocalReminders(f.storage))).toEqual([other.id]);
      expect([...f.shell.held.keys()]).toEqual([other.id]);
      if (code) expect(f.db.rows.get(done.id)?.deleted).toBe(true);
      expect(f.db.rows.get(other.id)?.deleted ?? false).toBe(false);
    });
  });

  it("takes the database's copy over the local one with the same id", async () => {
    const f = setup({ stored: [both] });
    f.db.put(bothNewerInDb, CODE);
    started(f, CODE);
    await settle();
    expect(loadLocalReminders(f.storage)).toEqual([bothNewerInDb]);
    expect(f.shell.held.get(both.id)?.fireDate).toBe(bothNewerInDb.fireDate);
  });

  it("keeps the local reminders and hands them over when the database can't be read", async () => {
    const f = setup({ stored: [localOnly] });
    f.db.readsFail = true;
    started(f, CODE);
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual([localOnly.id]);
    expect([...f.shell.held.keys()]).toEqual([localOnly.id]);
  });

  it("keeps only the newest of two active reminders of one task and marks the older deleted", async () => {
    const older = reminder({ taskClientId: "t9", createdAt: "2026-03-01T00:00:00.000Z" });
    const newer = reminder({ taskClientId: "t9", createdAt: "2026-03-02T00:00:00.000Z" });
    const f = setup();
    f.db.put(older, CODE);
    f.db.put(newer, CODE);
    started(f, CODE);
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual([newer.id]);
    expect([...f.shell.held.keys()]).toEqual([newer.id]);
    expect(ids(f.db.active(CODE))).toEqual([newer.id]);
  });

  it("a reminder created or cancelled while a merge reads survives the merge's write", async () => {
    let open!: () => void;
    const kept = reminder({ taskClientId: "t6" });
    const cancelled = reminder({ taskClientId: "t7" });
    const f = setup({ stored: [kept, cancelled] });
    f.db.statusGate = new Promise((resolve) => (open = resolve));
    started(f, CODE);
    await settle();
    const made = await f.engine.createReminder("t5", "Write report", new Date(NOW + 3_600_000));
    await f.engine.cancelReminder(cancelled.id);
    open();
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual(ids([kept, made]));
    expect(ids(loadLocalReminders(f.storage))).toEqual(ids([kept, made]));
    expect([...f.shell.held.keys()].sort()).toEqual(ids([kept, made]));
  });

  it("a second merge asked for while one runs runs after it, never beside it", async () => {
    let open!: () => void;
    const f = setup();
    f.db.gate = new Promise((resolve) => (open = resolve));
    const reads = vi.spyOn(f.db, "fetchReminders");
    started(f, CODE);
    await settle();
    void f.engine.syncReminders();
    void f.engine.syncReminders();
    expect(reads).toHaveBeenCalledTimes(1);
    open();
    await settle();
    expect(reads).toHaveBeenCalledTimes(2);
  });
});

describe("creating and cancelling", () => {
  it("a replaced reminder leaves exactly one in the list, the store, the shell and the active rows", async () => {
    const f = started(setup(), CODE);
    await settle();
    const first = await f.engine.createReminder("t1", "Call Ana", new Date(NOW + 60_000));
    vi.advanceTimersByTime(5);
    const second = await f.engine.createReminder("t1", "Call Ana", new Date(NOW + 120_000), { reminderText: "now" });
    expect(second.id).not.toBe(first.id);
    expect(ids(f.engine.getState().reminders)).toEqual([second.id]);
    expect(ids(loadLocalReminders(f.storage))).toEqual([second.id]);
    expect([...f.shell.held.keys()]).toEqual([second.id]);
    expect(ids(f.db.active(CODE))).toEqual([second.id]);
    expect(f.db.rows.get(first.id)?.deleted).toBe(true);
  });

  it("a daily reminder set for a time already past today is handed over at that time, so it fires at the next check", async () => {
    const f = started(setup(), CODE);
    await settle();
    const past = new Date(NOW - 3_600_000);
    const made = await f.engine.createReminder("t1", "Standup", past, { recurrence: { frequency: "daily" } });
    expect(made.fireDate).toBe(past.toISOString());
    expect(f.shell.held.get(made.id)?.fireDate).toBe(past.toISOString());
  });

  it("with notifications off, stores locally and in the database but hands nothing to the shell; cancel still cancels there", async () => {
    const f = setup();
    f.storage.setItem("reminderNotifications", "false");
    started(f, CODE);
    await settle();
    const made = await f.engine.createReminder("t1", "Water plants", new Date(NOW + 60_000));
    expect(f.shell.scheduled).toEqual([]);
    expect(ids(loadLocalReminders(f.storage))).toEqual([made.id]);
    expect(ids(f.db.active(CODE))).toEqual([made.id]);
    f.shell.held.set(made.id, made);
    await f.engine.cancelReminder(made.id);
    expect(f.shell.held.size).toBe(0);
  });

  it("a failed soft delete is not a success: it is kept, retried by the next merge, and the reminder never returns", async () => {
    const f = started(setup(), CODE);
    const made = await cancelledWithoutItsRow(f);
    expect([...readPendingReminderDeletions(f.storage, CODE)]).toEqual([made.id]);
    expect(f.shell.held.size).toBe(0);

    vi.advanceTimersByTime(10_000); // past the 5 s shield
    await f.engine.syncReminders(); // the row is still active and the retry fails again
    expect(f.engine.getState().reminders).toEqual([]);
    expect(f.shell.held.size).toBe(0);

    f.db.deletesFail = false;
    await f.engine.syncReminders();
    expect(f.db.rows.get(made.id)?.deleted).toBe(true);
    expect(readPendingReminderDeletions(f.storage, CODE).size).toBe(0);
  });

  it("a shell that refuses one reminder leaves the others handed over", async () => {
    const bad = reminder({ taskClientId: "t1", fireDate: "not a time" });
    const good = reminder({ taskClientId: "t2" });
    const f = setup({ stored: [bad, good], withDb: false });
    f.shell.refuse = (r) => r.id === bad.id;
    started(f, null);
    await settle();
    expect([...f.shell.held.keys()]).toEqual([good.id]);
    expect(ids(f.engine.getState().reminders)).toEqual(ids([bad, good]));
  });
});

describe("restart without a sync code", () => {
  it("hands the stored reminders to the shell, and the clean-up spares what the shell still holds", async () => {
    const ahead = reminder({ taskClientId: "t1", fireDate: new Date(NOW + 30_000).toISOString() });
    const missed = reminder({ taskClientId: "t2", fireDate: new Date(NOW - 120_000).toISOString() });
    const f = started(setup({ stored: [ahead, missed], withDb: false }), null);
    await settle();
    expect([...f.shell.held.keys()].sort()).toEqual(ids([ahead, missed]));
    expect(ids(loadLocalReminders(f.storage))).toEqual(ids([ahead, missed]));
  });

  const DAY = 86_400_000;
  const daily = (fireAgo: number, endAgo?: number) =>
    reminder({
      taskClientId: "t1",
      fireDate: new Date(NOW - fireAgo).toISOString(),
      recurrence: endAgo === undefined ? { frequency: "daily" } : { frequency: "daily", endDate: new Date(NOW - endAgo).toISOString() },
    });
  it.each([
    { name: "never heard firing: handed as it is, so the shell notifies it once", r: daily(30 * DAY + 3_600_000), heardAgo: null, next: "as is" },
    { name: "heard firing after its last occurrence: moved on to its next time", r: daily(30 * DAY + 3_600_000), heardAgo: 3_000_000, next: NOW + DAY - 3_600_000 },
    { name: "an occurrence came after it was last heard: handed as it is", r: daily(30 * DAY + 3_600_000), heardAgo: 4_000_000, next: "as is" },
    { name: "its last occurrence before the end date was missed: handed as it is", r: daily(10 * DAY, DAY), heardAgo: null, next: "as is" },
    { name: "heard after its end date: not handed over, kept", r: daily(10 * DAY, DAY), heardAgo: DAY / 2, next: null },
  ])("a past daily reminder, $name", async ({ r, heardAgo, next }) => {
    const f = setup({ stored: [r], withDb: false });
    if (heardAgo !== null) f.storage.setItem("q7-reminders-notified", JSON.stringify({ [r.id]: NOW - heardAgo }));
    started(f, null);
    await settle();
    if (next === null) {
      expect(f.shell.scheduled).toEqual([]);
    } else {
      const expected = next === "as is" ? r.fireDate : new Date(next).toISOString();
      expect(f.shell.scheduled.map((s) => s.fireDate)).toEqual([expected]);
      expect(loadLocalReminders(f.storage)[0].fireDate).toBe(expected);
    }
    expect(ids(loadLocalReminders(f.storage))).toEqual([r.id]);
  });

  it("a repeating reminder heard firing is moved on at the next start, not notified twice", async () => {
    const r = daily(3_600_000);
    const first = started(setup({ stored: [r], withDb: false }), null);
    await settle();
    expect(first.shell.scheduled.map((s) => s.fireDate)).toEqual([r.fireDate]);
    first.fire("reminder-fired", { ...r, recurrence: { frequency: "daily" } });
    first.engine.stop();

    const shell = new FakeShellReminders();
    const again = new ReminderEngine({ storage: first.storage, db: null, shell, listen: () => () => {}, log: silentLog });
    current = again;
    again.start(null);
    await settle();
    expect(shell.scheduled.map((s) => s.fireDate)).toEqual([new Date(NOW + DAY - 3_600_000).toISOString()]);
  });

  it("reads a stored value that is not a list as empty and keeps it aside", async () => {
    const f = setup({ withDb: false });
    f.storage.setItem(REMINDERS_KEY, '{"not":"a list"}');
    started(f, null);
    await settle();
    expect(f.engine.getState().reminders).toEqual([]);
    expect(f.storage.getItem(`${REMINDERS_KEY}_unreadable`)).toBe('{"not":"a list"}');
  });
});

describe("clean-up of fired reminders", () => {
  it.each([
    { ago: 59_000, kept: true },
    { ago: 61_000, kept: false },
  ])("a one-time reminder $ago ms past is kept: $kept", async ({ ago, kept }) => {
    const r = reminder({ taskClientId: "t1", fireDate: new Date(NOW - ago).toISOString() });
    const f = setup({ stored: [r], withDb: false });
    f.storage.setItem("reminderNotifications", "false"); // nothing in the shell
    started(f, null);
    await settle();
    expect(loadLocalReminders(f.storage).length).toBe(kept ? 1 : 0);
  });

  it("never removes a repeating reminder", async () => {
    const r = reminder({ taskClientId: "t1", fireDate: new Date(NOW - 600_000).toISOString(), recurrence: { frequency: "weekly" } });
    const f = setup({ stored: [r], withDb: false });
    f.storage.setItem("reminderNotifications", "false");
    started(f, null);
    await vi.advanceTimersByTimeAsync(31_000);
    expect(loadLocalReminders(f.storage).length).toBe(1);
  });
});

describe("fired reminders", () => {
  it("a one-time reminder is soft-deleted once across fired, notification and completed, and its mark goes", async () => {
    const f = started(setup(), CODE);
    await settle();
    const made = await f.engine.createReminder("t1", "Stretch", new Date(NOW + 1000));
    const onNotification = (event: Event) => void f.engine.onReminderNotification((event as CustomEvent).detail);
    window.addEventListener("reminder-notification", onNotification);
    try {
      f.shell.held.delete(made.id);
      f.fire("reminder-fired", { id: made.id, recurrence: null });
      f.fire("reminder-completed", made.id);
      await settle();
    } finally {
      window.removeEventListener("reminder-notification", onNotification);
    }
    expect(f.engine.getReminderForTask("t1")).toBeUndefined();
    expect(loadLocalReminders(f.storage)).toEqual([]);
    expect(f.db.deleteCalls).toEqual([made.id]);
    expect(f.db.rows.get(made.id)?.deleted).toBe(true);
  });

  it("a daily reminder keeps its mark, its store entry and its row after firing", async () => {
    const f = started(setup(), CODE);
    await settle();
    const made = await f.engine.createReminder("t1", "Standup", new Date(NOW + 1000), { recurrence: { frequency: "daily" } });
    f.fire("reminder-fired", JSON.stringify({ id: made.id, recurrence: { frequency: "daily" } }));
    await settle();
    expect(f.engine.getReminderForTask("t1")?.id).toBe(made.id);
    expect(f.db.deleteCalls).toEqual([]);
  });

  it("a repeating reminder that completes after its end date is cleaned up once", async () => {
    const f = started(setup(), CODE);
    await settle();
    const made = await f.engine.createReminder("t1", "Standup", new Date(NOW + 1000), { recurrence: { frequency: "daily" } });
    f.fire("reminder-fired", { id: made.id, recurrence: { frequency: "daily" } });
    f.fire("reminder-completed", made.id);
    await settle();
    expect(f.engine.getState().reminders).toEqual([]);
    expect(f.db.deleteCalls).toEqual([made.id]);
  });
});

/** The database row of a reminder, as realtime carries it. */
const rowOf = (r: Reminder, fields: { deleted?: boolean; modified_at?: string } = {}) => ({
  reminder_id: r.id,
  sync_code: CODE,
  task_client_id: r.taskClientId,
  task_text: r.taskText,
  fire_date: r.fireDate,
  created_at: r.createdAt,
  deleted: false,
  ...fields,
});

describe("realtime rows", () => {
  const row = (r: Reminder, deleted = false) => rowOf(r, { deleted });

  it("a deleted row removes only the reminder with its id, never the task's newer reminder", async () => {
    const f = started(setup(), CODE);
    await settle();
    const first = await f.engine.createReminder("t1", "A", new Date(NOW + 60_000));
    vi.advanceTimersByTime(6_000);
    const second = await f.engine.createReminder("t1", "A", new Date(NOW + 90_000));
    vi.advanceTimersByTime(6_000); // the shields are gone
    f.db.emit(CODE, { kind: "upsert", row: row(first, true) });
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual([second.id]);
    expect(f.shell.held.has(second.id)).toBe(true);
  });

  it("a deleted row of a reminder the page does not hold runs one full merge", async () => {
    const f = started(setup(), CODE);
    await settle();
    const reads = vi.spyOn(f.db, "fetchReminders");
    f.db.emit(CODE, { kind: "upsert", row: row(reminder({ taskClientId: "tx" }), true) });
    await settle();
    expect(reads).toHaveBeenCalledTimes(1);
  });

  it("another device's newer reminder for the same task replaces the older one", async () => {
    const f = started(setup(), CODE);
    await settle();
    const mine = await f.engine.createReminder("t1", "A", new Date(NOW + 60_000));
    const theirs = reminder({ taskClientId: "t1", createdAt: new Date(NOW + 1000).toISOString() });
    f.db.put(theirs, CODE);
    f.db.emit(CODE, { kind: "upsert", row: row(theirs) });
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual([theirs.id]);
    expect([...f.shell.held.keys()]).toEqual([theirs.id]);
    expect(f.db.rows.get(mine.id)?.deleted).toBe(true);
  });

  it("a hard delete removes the reminder of the old row", async () => {
    const f = started(setup(), CODE);
    await settle();
    const made = await f.engine.createReminder("t1", "A", new Date(NOW + 60_000));
    f.db.emit(CODE, { kind: "delete", old: { reminder_id: made.id } });
    await settle();
    expect(f.engine.getState().reminders).toEqual([]);
    expect(f.shell.held.size).toBe(0);
  });

  it("the echo of the page's own deletion is ignored", async () => {
    const f = started(setup(), CODE);
    await settle();
    const made = await f.engine.createReminder("t1", "A", new Date(NOW + 60_000));
    await f.engine.cancelReminder(made.id);
    const reads = vi.spyOn(f.db, "fetchReminders");
    f.db.emit(CODE, { kind: "upsert", row: row(made, true) });
    f.db.emit(CODE, { kind: "upsert", row: row(made) });
    await settle();
    expect(reads).not.toHaveBeenCalled();
    expect(f.engine.getState().reminders).toEqual([]);
  });
});

describe("merge triggers", () => {
  it("focus, online and visibility within 250 ms run one merge", async () => {
    const f = started(setup(), CODE);
    await settle();
    const reads = vi.spyOn(f.db, "fetchReminders");
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("online"));
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(249);
    expect(reads).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2);
    expect(reads).toHaveBeenCalledTimes(1);
  });
});

describe("what this device heard fire goes with its reminder", () => {
  const NOTIFIED = "q7-reminders-notified";
  const heard = (storage: MemoryStorage) => Object.keys(JSON.parse(storage.getItem(NOTIFIED) ?? "{}")).sort();
  const daily = (taskClientId: string, createdAt = "2025-01-01T00:00:00.000Z") =>
    reminder({ taskClientId, fireDate: new Date(NOW - 3_600_000).toISOString(), recurrence: { frequency: "daily" }, createdAt });

  it.each([
    { name: "deleted on another device", arrange: (f: Fixture, r: Reminder) => f.db.put(r, CODE, true) },
    { name: "its task gone", arrange: (f: Fixture, r: Reminder) => (f.db.put(r, CODE), f.db.goneTasks.set(CODE, new Set([r.taskClientId]))) },
    {
      name: "replaced by a newer reminder of its task",
      arrange: (f: Fixture, r: Reminder) => {
        f.db.put(r, CODE);
        f.db.put(daily(r.taskClientId, "2026-01-01T00:00:00.000Z"), CODE);
      },
    },
  ])("a merge that drops it, $name", async ({ arrange }) => {
    const r = daily("t1");
    const other = daily("t2");
    const f = setup({ stored: [r, other] });
    f.db.put(other, CODE);
    arrange(f, r);
    f.storage.setItem(NOTIFIED, JSON.stringify({ [r.id]: NOW - 1000, [other.id]: NOW - 1000 }));
    started(f, CODE);
    await settle();
    expect(ids(f.engine.getState().reminders)).not.toContain(r.id);
    expect(heard(f.storage)).toEqual([other.id]);
  });

  it("a realtime deletion drops it too", async () => {
    const r = daily("t1");
    const f = setup({ stored: [r] });
    f.db.put(r, CODE);
    started(f, CODE);
    await settle();
    f.fire("reminder-fired", r);
    expect(heard(f.storage)).toEqual([r.id]);
    vi.advanceTimersByTime(6_000);
    f.db.emit(CODE, { kind: "delete", old: { reminder_id: r.id } });
    await settle();
    expect(f.storage.getItem(NOTIFIED)).toBeNull();
  });
});

describe("deletions owed under a sync code", () => {
  const OTHER = "WXYZ-2345";

  it("a deletion that failed under one code waits for that code: another code's retry neither runs it nor forgets it", async () => {
    const f = started(setup(), CODE);
    const made = await cancelledWithoutItsRow(f);
    f.db.deletesFail = false;

    f.engine.start(OTHER);
    await settle();
    await vi.advanceTimersByTimeAsync(31_000); // the periodic retry runs under the new code
    expect(f.db.deleteCalls.filter((id) => id === made.id)).toHaveLength(1);
    expect(readPendingReminderDeletions(f.storage, OTHER).size).toBe(0);
    expect([...readPendingReminderDeletions(f.storage, CODE)]).toEqual([made.id]);

    f.engine.start(CODE);
    await settle();
    expect(f.db.rows.get(made.id)?.deleted).toBe(true);
    expect(f.engine.getState().reminders).toEqual([]);
    expect(readPendingReminderDeletions(f.storage, CODE).size).toBe(0);
  });

  it("a bare list of ids left by an older page counts as the current code's", async () => {
    const r = reminder({ taskClientId: "t1" });
    const f = setup({ stored: [r] });
    f.db.put(r, CODE);
    f.storage.setItem("q7-reminders-pending-deletions", JSON.stringify([r.id]));
    started(f, CODE);
    await settle();
    expect(f.db.rows.get(r.id)?.deleted).toBe(true);
    expect(f.engine.getState().reminders).toEqual([]);
    expect(f.storage.getItem("q7-reminders-pending-deletions")).toBeNull();
  });
});

describe("a reminder due now on two running devices", () => {
  const deletedRow = (r: Reminder, modifiedAt: number) => rowOf(r, { deleted: true, modified_at: new Date(modifiedAt).toISOString() });
  const due = (offset: number, recurrence?: Reminder["recurrence"]) =>
    reminder({ taskClientId: "t1", fireDate: new Date(NOW + offset).toISOString(), ...(recurrence ? { recurrence } : {}) });

  async function holding(r: Reminder): Promise<Fixture> {
    const f = setup({ stored: [r] });
    f.db.put(r, CODE);
    started(f, CODE);
    await settle();
    expect(f.shell.held.has(r.id)).toBe(true);
    return f;
  }

  it.each([
    { name: "fired elsewhere 2 s after its time: it stays here, in the list and the shell", r: due(-2_000), deletedAt: NOW, kept: true },
    { name: "fired elsewhere on a clock a few seconds ahead", r: due(5_000), deletedAt: NOW + 6_000, kept: true },
    { name: "cancelled elsewhere 30 s before its time: it ends here too", r: due(30_000), deletedAt: NOW, kept: false },
    { name: "deleted elsewhere long after its time: it ends here", r: due(-5 * 60_000), deletedAt: NOW, kept: false },
    { name: "a repeating one deleted elsewhere is a cancel: it ends here", r: due(-2_000, { frequency: "daily" }), deletedAt: NOW, kept: false },
  ])("a realtime deletion of a reminder $name", async ({ r, deletedAt, kept }) => {
    const f = await holding(r);
    f.db.rows.get(r.id)!.deleted = true;
    f.db.emit(CODE, { kind: "upsert", row: deletedRow(r, deletedAt) });
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual(kept ? [r.id] : []);
    expect(f.shell.held.has(r.id)).toBe(kept);
  });

  it("the copy kept here fires once, and neither the next merge nor a firing brings it back", async () => {
    const r = due(-2_000);
    const f = await holding(r);
    f.db.rows.get(r.id)!.deleted = true;
    f.db.emit(CODE, { kind: "upsert", row: deletedRow(r, NOW) });
    await settle();
    await f.engine.syncReminders(); // a merge meanwhile sees the deleted row
    expect(f.shell.held.has(r.id)).toBe(true);

    f.shell.held.delete(r.id); // the shell fires it and lets it go
    f.fire("reminder-fired", { id: r.id, task_client_id: r.taskClientId });
    f.fire("reminder-completed", r.id);
    await settle();
    vi.advanceTimersByTime(10_000);
    await f.engine.syncReminders();
    expect(f.engine.getState().reminders).toEqual([]);
    expect(f.shell.scheduled.filter((s) => s.id === r.id)).toHaveLength(1);
  });

  it("a merge keeps a local copy due now whose row another device's firing marked deleted", async () => {
    const now = due(-3_000);
    const stale = due(-3 * 60_000);
    const f = setup({ stored: [now, { ...stale, taskClientId: "t2" }] });
    f.db.put(now, CODE, true);
    f.db.put({ ...stale, taskClientId: "t2" }, CODE, true);
    started(f, CODE);
    await settle();
    expect(ids(f.engine.getState().reminders)).toEqual([now.id]);
    expect([...f.shell.held.keys()]).toEqual([now.id]);
  });
});
