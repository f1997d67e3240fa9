// The page's reminders inside the shell: the list (mirroring local storage),
// the hand-over to the shell, the merge with the database, realtime rows and
// the shell's firing events. The React hook (useReminder) is a thin wrapper.
import type { KeyValueStorage } from "../tasks/storage";
import type { Logger } from "../tasks/types";
import type { DeleteResult, ReminderChange, ReminderDatabase } from "./database";
import { reminderFromRow } from "./database";
import {
  loadLocalReminders,
  readNotifiedReminders,
  notePendingReminderDeletion,
  readPendingReminderDeletions,
  removeLocalReminder,
  saveLocalReminders,
  upsertLocalReminder,
  writeNotifiedReminders,
} from "./localStore";
import { isKnownFrequency, missedSince, rollForward } from "./recurrence";
import type { ShellReminders } from "./shellCalls";
import {
  isNewer,
  newReminderId,
  REMINDER_NOTIFICATION_EVENT,
  remindersEnabled,
  type Reminder,
  type ReminderOptions,
} from "./types";
export { REMINDER_NOTIFICATION_EVENT };

export const BEING_DELETED_MS = 5_000;
export const CLEANUP_INTERVAL_MS = 30_000;
export const FIRED_GRACE_MS = 60_000;
export const AUTO_SYNC_DELAY_MS = 250;
/** How near its time a one-time reminder counts as due now: the shell's checks come a few seconds apart. */
export const DUE_NOW_MS = 60_000;

export type ShellEventListener = (
  event: "reminder-fired" | "reminder-completed",
  handler: (payload: unknown) => void,
) => () => void;

export interface ReminderEngineDeps {
  storage: KeyValueStorage;
  /** Absent in a build without the hosted database. */
  db: ReminderDatabase | null;
  shell: ShellReminders;
  listen: ShellEventListener;
  now?: () => number;
  log?: Logger;
  /** Where the merge triggers and the "reminder-notification" event live. */
  target?: Window;
}

export interface ReminderState {
  reminders: Reminder[];
  syncing: boolean;
}

/** The fired record as the shell sends it (a JSON object, or its text). */
export interface FiredRecord {
  id?: string;
  recurrence?: unknown;
  [key: string]: unknown;
}

function asRecord(payload: unknown): FiredRecord | null {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as FiredRecord) : null;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Keeps the newest reminder of each task; returns the ones that go. */
function keepOnePerTask(merged: Map<string, Reminder>): Reminder[] {
  const newest = new Map<string, Reminder>();
  const losers: Reminder[] = [];
  for (const reminder of merged.values()) {
    const held = newest.get(reminder.taskClientId);
    if (!held) newest.set(reminder.taskClientId, reminder);
    else if (isNewer(reminder, held)) {
      losers.push(held);
      newest.set(reminder.taskClientId, reminder);
    } else losers.push(reminder);
  }
  for (const loser of losers) merged.delete(loser.id);
  return losers;
}

export class ReminderEngine {
  /** Ids the page is deleting itself; each leaves the set 5 s later. */
  readonly beingDeletedReminderIds = new Set<string>();

  private state: ReminderState = { reminders: [], syncing: false };
  private listeners = new Set<() => void>();
  private syncCode: string | null = null;
  private running = false;
  private stops: (() => void)[] = [];
  private mergeRunning = false;
  private mergeAgain = false;
  private autoSyncTimer: ReturnType<typeof setTimeout> | null = null;
  // Every local change since a merge read the store wins over what the merge read.
  private generation = 0;
  private changedAt = new Map<string, number>();
  // One-time reminders already cleaned up on "reminder-fired".
  private firedOnce = new Set<string>();
  private readonly storage: KeyValueStorage;
  private readonly log: Logger;
  private readonly now: () => number;

  constructor(private readonly deps: ReminderEngineDeps) {
    this.storage = deps.storage;
    this.log = deps.log ?? console;
    this.now = deps.now ?? Date.now;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): ReminderState => this.state;

  getReminderForTask(taskClientId: string): Reminder | undefined {
    return this.state.reminders.find((r) => r.taskClientId === taskClientId);
  }

  private setState(patch: Partial<ReminderState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  // ---- the local list --------------------------------------------------

  /** The deletions owed under the current code. */
  private pending(code: string | null = this.syncCode): Set<string> {
    return readPendingReminderDeletions(this.storage, code, this.log);
  }

  /** The list is the store without the reminders whose deletion is still pending. */
  private showStored(stored: readonly Reminder[]): void {
    const pending = this.pending();
    this.setState({ reminders: stored.filter((r) => !pending.has(r.id)) });
  }

  private touch(id: string): void {
    this.generation += 1;
    this.changedAt.set(id, this.generation);
  }

  private putLocal(reminder: Reminder): void {
    this.touch(reminder.id);
    this.showStored(upsertLocalReminder(this.storage, reminder, this.log));
  }

  private removeLocal(id: string): void {
    this.touch(id);
    this.showStored(removeLocalReminder(this.storage, id, this.log));
  }

  private noteHeardFiring(id: string): void {
    const notified = readNotifiedReminders(this.storage, this.log);
    notified.set(id, this.now());
    writeNotifiedReminders(this.storage, notified, this.log);
  }

  private holds(id: string): boolean {
    return this.state.reminders.some((r) => r.id === id);
  }

  /**
   * A one-time reminder of this device that is due now, whose row another
   * device's firing has just marked deleted: it still fires here (each running
   * device notifies once), and its own firing or the clean-up then ends it. A
   * deletion stamped before the reminder's time was a cancel, never a firing.
   */
  private dueHereNow(reminder: Reminder | undefined, deletedAt?: string | null): boolean {
    if (!reminder || reminder.recurrence || this.firedOnce.has(reminder.id)) return false;
    const fireAt = Date.parse(reminder.fireDate);
    if (!Number.isFinite(fireAt) || Math.abs(this.now() - fireAt) > DUE_NOW_MS) return false;
    if (deletedAt === undefined) return this.now() >= fireAt;
    const stamped = deletedAt ? Date.parse(deletedAt) : NaN;
    return Number.isFinite(stamped) && stamped >= fireAt;
  }

  private markBeingDeleted(id: string, expire = true): void {
    this.beingDeletedReminderIds.add(id);
    if (expire) this.expireBeingDeleted(id);
  }

  private expireBeingDeleted(id: string): void {
    setTimeout(() => this.beingDeletedReminderIds.delete(id), BEING_DELETED_MS);
  }

  private isCurrent(code: string | null): boolean {
    return this.running && this.syncCode === code;
  }

  // ---- start and stop --------------------------------------------------

  /** Starts for a sync code (or none); a running start is stopped first. */
  start(syncCode: string | null): void {
    this.stop();
    this.running = true;
    this.syncCode = syncCode;
    const stored = loadLocalReminders(this.storage, this.log);
    this.showStored(stored);

    this.stops.push(this.deps.listen("reminder-fired", (payload) => this.onReminderFired(payload)));
    this.stops.push(this.deps.listen("reminder-completed", (payload) => void this.onReminderCompleted(payload)));
    const cleanup = setInterval(() => {
      void this.cleanupFiredReminders();
      if (this.syncCode && this.deps.db && this.pending().size > 0) void this.retryPendingDeletions(this.syncCode);
    }, CLEANUP_INTERVAL_MS);
    this.stops.push(() => clearInterval(cleanup));

    const db = this.deps.db;
    if (syncCode && db) {
      this.stops.push(db.subscribe(syncCode, (change) => void this.onRealtimeChange(change, syncCode)));
      this.installTriggers();
      void this.syncReminders().then(() => this.cleanupFiredReminders());
    } else {
      this.log.log(`[useReminder] Offline mode - loaded ${stored.length} reminders from localStorage`);
      // The shell forgets its reminders at every start: hand them over again.
      void this.handToShell().then(() => this.cleanupFiredReminders());
    }
  }

  stop(): void {
    this.running = false;
    for (const stop of this.stops.splice(0)) stop();
    if (this.autoSyncTimer) clearTimeout(this.autoSyncTimer);
    this.autoSyncTimer = null;
  }

  private installTriggers(): void {
    const target = this.deps.target ?? (typeof window !== "undefined" ? window : undefined);
    if (!target) return;
    const trigger = (name: string) => () => {
      if (name === "visibilitychange" && target.document.visibilityState !== "visible") return;
      if (this.autoSyncTimer) clearTimeout(this.autoSyncTimer);
      this.autoSyncTimer = setTimeout(() => {
        this.autoSyncTimer = null;
        this.log.log(`[useReminder] Auto-sync triggered (${name})`);
        this.syncReminders().catch((error) => this.log.error("[useReminder] Auto-sync failed:", messageOf(error)));
      }, AUTO_SYNC_DELAY_MS);
    };
    const onFocus = trigger("window-focus");
    const onOnline = trigger("online");
    const onVisible = trigger("visibilitychange");
    target.addEventListener("focus", onFocus);
    target.addEventListener("online", onOnline);
    target.document.addEventListener("visibilitychange", onVisible);
    this.stops.push(() => {
      target.removeEventListener("focus", onFocus);
      target.removeEventListener("online", onOnline);
      target.document.removeEventListener("visibilitychange", onVisible);
    });
  }

  // ---- the shell ---------------------------------------------------------

  /**
   * What goes to the shell. A past time is handed as it is, so the shell notifies
   * it once at its next check. A repeating reminder whose missed occurrences were
   * all heard firing here already is moved to its first time at or after now (and
   * stored), so a restart brings no second notification.
   */
  private prepareForShell(reminder: Reminder): Reminder | null {
    const frequency = reminder.recurrence?.frequency;
    if (frequency && !isKnownFrequency(frequency)) {
      this.log.warn(`[useReminder] Unknown repeat frequency "${frequency}", the shell fires it once:`, reminder.id);
    }
    const now = this.now();
    const heardAt = readNotifiedReminders(this.storage, this.log).get(reminder.id) ?? null;
    if (missedSince(reminder, heardAt, now)) return reminder;
    const rolled = rollForward(reminder, now);
    if (rolled.kind === "ended") {
      this.log.warn("[useReminder] Repeating reminder has passed its end date, not handed to the shell:", reminder.id);
      return null;
    }
    if (rolled.kind === "rolled") {
      this.log.log("[useReminder] Moved repeating reminder to its next time:", reminder.id, rolled.reminder.fireDate);
      if (this.holds(reminder.id)) this.putLocal(rolled.reminder);
      return rolled.reminder;
    }
    return reminder;
  }

  private async handOver(reminder: Reminder): Promise<void> {
    const prepared = this.prepareForShell(reminder);
    // Cancelled meanwhile: the shell must not get it back.
    if (!prepared || !this.holds(reminder.id)) return;
    const id = await this.deps.shell.schedule(prepared);
    if (!id) this.log.error("Failed to schedule native reminder", reminder.id);
  }

  /** Hands the shell what it lacks and cancels there what the page does not know. */
  private async handToShell(): Promise<void> {
    const held = await this.deps.shell.pendingIds();
    const known = new Set(this.state.reminders.map((r) => r.id));
    for (const id of held ?? []) {
      if (!known.has(id)) await this.deps.shell.cancel(id);
    }
    let handed = 0;
    if (remindersEnabled(this.storage)) {
      for (const reminder of [...this.state.reminders]) {
        if (held?.has(reminder.id)) continue;
        await this.handOver(reminder);
        handed += 1;
      }
    }
    this.log.log(`[useReminder] Reminders handed to the shell: ${handed}`);
  }

  // ---- database deletions ------------------------------------------------

  /**
   * The soft delete. The id is remembered in local storage before the write
   * and forgotten once the row is marked, so a failed deletion is retried and
   * the reminder never comes back in a merge.
   */
  private async softDelete(id: string, syncCode: string, retry = false): Promise<DeleteResult> {
    const db = this.deps.db;
    if (!db) return "missing";
    notePendingReminderDeletion(this.storage, id, syncCode, true, this.log);
    let result: DeleteResult;
    try {
      result = await db.deleteReminder(id, syncCode);
    } catch (error) {
      this.log.error("[deleteReminder] Supabase error:", messageOf(error));
      result = "failed";
    }
    // A row that is not there yet may still be on its way up: one more try later.
    if (result === "deleted" || (result === "missing" && retry)) {
      notePendingReminderDeletion(this.storage, id, syncCode, false, this.log);
    }
    return result;
  }

  private async retryPendingDeletions(syncCode: string): Promise<void> {
    for (const id of this.pending(syncCode)) {
      await this.softDelete(id, syncCode, true);
    }
  }

  // ---- the merge ---------------------------------------------------------

  /** Merges database, local store and shell; one at a time, a call meanwhile runs it once more. */
  async syncReminders(): Promise<void> {
    const code = this.syncCode;
    const db = this.deps.db;
    if (!code || !db || !this.running) return;
    if (this.mergeRunning) {
      this.mergeAgain = true;
      return;
    }
    this.mergeRunning = true;
    this.setState({ syncing: true });
    try {
      do {
        this.mergeAgain = false;
        await this.mergeOnce(code, db);
      } while (this.mergeAgain && this.isCurrent(code));
    } catch (error) {
      this.log.error("Failed to sync reminders:", messageOf(error));
    } finally {
      this.changedAt.clear();
      this.mergeRunning = false;
      this.setState({ syncing: false });
    }
  }

  private async mergeOnce(code: string, db: ReminderDatabase): Promise<void> {
    const startGeneration = this.generation;
    await this.retryPendingDeletions(code);
    const [active, deleted] = await Promise.all([db.fetchReminders(code), db.fetchDeletedRemindersInfo(code)]);
    if (!this.isCurrent(code)) return;
    const pending = this.pending(code);
    const local = loadLocalReminders(this.storage, this.log);
    const merged = new Map<string, Reminder>();
    const dropped: string[] = [];
    if (active === null) {
      // The database could not be read: the local reminders stand as they are.
      for (const r of local) if (!pending.has(r.id)) merged.set(r.id, r);
    } else {
      const deletedIds = new Set(deleted.map((d) => d.reminderId));
      // Judged by the task rows as they stand now, so a task restored elsewhere keeps its reminder.
      const goneTasks =
        (await db.fetchGoneTaskIds(code, [...active, ...local].map((r) => r.taskClientId))) ?? new Set<string>();
      if (!this.isCurrent(code)) return;
      for (const r of active) {
        if (this.beingDeletedReminderIds.has(r.id) || pending.has(r.id)) continue;
        if (goneTasks.has(r.taskClientId)) {
          this.log.log("[syncReminders] Cloud reminder task was deleted on another platform:", r.id);
          this.markBeingDeleted(r.id);
          void this.softDelete(r.id, code);
          continue;
        }
        merged.set(r.id, r);
      }
      for (const r of local) {
        if (merged.has(r.id) || this.beingDeletedReminderIds.has(r.id)) continue;
        if (goneTasks.has(r.taskClientId)) {
          this.log.log("Removed locally: reminder/task was deleted on another device:", r.id);
          dropped.push(r.id);
          continue;
        }
        if (pending.has(r.id)) {
          this.log.log("Removed locally: reminder was deleted on another device:", r.id);
          dropped.push(r.id);
          continue;
        }
        if (deletedIds.has(r.id) && this.dueHereNow(r)) {
          this.log.log("[syncReminders] Keeping a reminder due now that fired on another device:", r.id);
          merged.set(r.id, r);
          continue;
        }
        if (deletedIds.has(r.id)) {
          this.log.log("Removed locally: reminder was deleted on another device:", r.id);
          dropped.push(r.id);
          continue;
        }
        const status = await db.getReminderStatus(r.id, code);
        if (!this.isCurrent(code)) return;
        if (status?.deleted && this.dueHereNow(r, status.modifiedAt)) {
          merged.set(r.id, r);
        } else if (status?.deleted) {
          this.log.log("Removed locally: reminder was deleted on another device:", r.id);
          dropped.push(r.id);
        } else merged.set(r.id, r);
      }
    }
    // Changes made while the merge read win over what it read.
    const current = new Map(loadLocalReminders(this.storage, this.log).map((r) => [r.id, r]));
    for (const [id, changed] of this.changedAt) {
      if (changed <= startGeneration) continue;
      const now = current.get(id);
      if (now) merged.set(id, now);
      else merged.delete(id);
    }
    const losers = keepOnePerTask(merged);
    saveLocalReminders(this.storage, [...merged.values()], this.log);
    this.showStored([...merged.values()]);
    for (const loser of losers) {
      this.log.log("[syncReminders] A newer reminder of the same task replaces:", loser.id);
      this.markBeingDeleted(loser.id);
      void this.softDelete(loser.id, code);
    }
    await this.handToShell();
  }

  // ---- realtime ----------------------------------------------------------

  private async onRealtimeChange(change: ReminderChange, code: string): Promise<void> {
    if (!this.isCurrent(code)) return;
    if (change.kind === "delete") {
      const id = change.old.reminder_id;
      if (id && this.holds(id)) {
        this.removeLocal(id);
        await this.deps.shell.cancel(id);
      }
      return;
    }
    const row = change.row;
    const ignored = () => this.beingDeletedReminderIds.has(row.reminder_id) || this.pending(code).has(row.reminder_id);
    if (ignored()) return;
    if (row.deleted === true) {
      if (this.dueHereNow(this.state.reminders.find((r) => r.id === row.reminder_id), row.modified_at)) {
        this.log.log("[useReminder] Another device fired a reminder due here too; it fires here as well:", row.reminder_id);
        return;
      }
      // Only the reminder with that id goes; a newer reminder of its task stays.
      if (this.holds(row.reminder_id)) {
        this.removeLocal(row.reminder_id);
        await this.deps.shell.cancel(row.reminder_id);
      } else await this.syncReminders();
      return;
    }
    const reminder = await reminderFromRow(row, code);
    if (!this.isCurrent(code) || ignored()) return;
    const other = this.state.reminders.find((r) => r.taskClientId === reminder.taskClientId && r.id !== reminder.id);
    if (other) {
      if (isNewer(other, reminder)) {
        this.log.log("[useReminder] Ignoring an older reminder of a task that has a newer one:", reminder.id);
        this.markBeingDeleted(reminder.id);
        void this.softDelete(reminder.id, code);
        return;
      }
      this.log.log("[useReminder] A newer reminder of the same task replaces:", other.id);
      this.markBeingDeleted(other.id);
      this.removeLocal(other.id);
      await this.deps.shell.cancel(other.id);
      void this.softDelete(other.id, code);
    }
    const held = this.holds(reminder.id);
    this.putLocal(reminder);
    if (!remindersEnabled(this.storage)) return;
    if (held) await this.deps.shell.cancel(reminder.id);
    await this.handOver(reminder);
  }

  // ---- operations --------------------------------------------------------

  async createReminder(
    taskClientId: string,
    taskText: string,
    fireTime: Date,
    options?: ReminderOptions,
  ): Promise<Reminder> {
    const code = this.syncCode;
    const deletions: Promise<unknown>[] = [];
    for (const old of this.state.reminders.filter((r) => r.taskClientId === taskClientId)) {
      this.log.log("Deleting existing reminder before creating new one:", old.id);
      if (code) {
        this.markBeingDeleted(old.id);
        deletions.push(this.softDelete(old.id, code));
      }
      this.removeLocal(old.id);
      await this.deps.shell.cancel(old.id);
    }
    const now = this.now();
    const reminder: Reminder = {
      id: newReminderId(now),
      taskClientId,
      taskText,
      fireDate: fireTime.toISOString(),
      createdAt: new Date(now).toISOString(),
    };
    if (options?.reminderText) reminder.reminderText = options.reminderText;
    if (options?.recurrence) reminder.recurrence = { ...options.recurrence };
    this.putLocal(reminder);
    if (remindersEnabled(this.storage)) await this.handOver(reminder);
    if (code && this.deps.db) {
      await Promise.all(deletions);
      if (!(await this.deps.db.upsertReminder(reminder, code))) {
        this.log.warn("[useReminder] Reminder kept on this device only:", reminder.id);
      }
    }
    return reminder;
  }

  /** True only when the reminder is gone everywhere; a failed row delete is kept and retried. */
  async cancelReminder(id: string): Promise<boolean> {
    const code = this.syncCode;
    let removed = false;
    try {
      this.markBeingDeleted(id);
      this.removeLocal(id);
      removed = true;
      await this.deps.shell.cancel(id);
    } catch (error) {
      this.log.error("[cancelReminder] Error during local cleanup:", messageOf(error));
      if (!removed) removeLocalReminder(this.storage, id, this.log);
      return false;
    }
    let dbDone = true;
    if (code && this.deps.db) {
      this.log.log("[cancelReminder] Attempting database deletion:", id);
      dbDone = (await this.softDelete(id, code)) !== "failed";
    }
    this.log.log("[cancelReminder] Reminder fully cancelled:", id, `(DB sync: ${dbDone ? "success" : "pending"})`);
    return dbDone;
  }

  /**
   * A task of this device whose completion is committed: its reminder ends in the
   * shell, the local store and (with a code) the database. An undone completion
   * is never committed, so its reminder stays.
   */
  async onTaskCompleted(taskClientId: string): Promise<void> {
    if (!this.running) return;
    for (const reminder of this.state.reminders.filter((r) => r.taskClientId === taskClientId)) {
      this.log.log("[useReminder] Task completed, cancelling its reminder:", reminder.id);
      await this.cancelReminder(reminder.id);
    }
  }

  /** Removes one-time reminders whose time passed more than 60 s ago and that the shell no longer holds. */
  async cleanupFiredReminders(): Promise<void> {
    if (!this.running) return;
    const limit = this.now() - FIRED_GRACE_MS;
    const due = loadLocalReminders(this.storage, this.log).filter(
      (r) => !r.recurrence && Date.parse(r.fireDate) < limit,
    );
    if (due.length === 0) return;
    const held = await this.deps.shell.pendingIds();
    // Without the shell's answer it can't be told what has fired.
    if (held === null) return;
    const code = this.syncCode;
    for (const reminder of due) {
      if (held.has(reminder.id) || !this.holds(reminder.id)) continue;
      this.log.log("[Cleanup] Removing fired reminder:", reminder.id);
      this.removeLocal(reminder.id);
      if (code && this.deps.db) {
        const result = await this.softDelete(reminder.id, code);
        if (result === "failed") this.log.warn("[Cleanup] Database deletion failed, will retry:", reminder.id);
        else this.log.log("[Cleanup] Database deletion done:", reminder.id);
      }
    }
  }

  // ---- the shell's events --------------------------------------------------

  onReminderFired(payload: unknown): void {
    const record = asRecord(payload);
    const id = typeof record?.id === "string" ? record.id : undefined;
    this.log.log("[reminder-fired] Received:", id);
    if (id && record?.recurrence) this.noteHeardFiring(id);
    if (id && record && !record.recurrence) {
      // The one deletion of a one-time reminder's firing.
      this.firedOnce.add(id);
      this.markBeingDeleted(id, false);
      this.removeLocal(id);
      const code = this.syncCode;
      if (code && this.deps.db) {
        void this.softDelete(id, code).then(
          (result) => {
            if (result === "failed") this.log.error("[reminder-fired] Database deletion failed, will retry:", id);
          },
          () => undefined,
        ).finally(() => this.expireBeingDeleted(id));
      } else this.expireBeingDeleted(id);
    }
    const target = this.deps.target ?? (typeof window !== "undefined" ? window : undefined);
    target?.dispatchEvent(new CustomEvent(REMINDER_NOTIFICATION_EVENT, { detail: record ?? payload }));
  }

  async onReminderCompleted(payload: unknown): Promise<void> {
    const id = typeof payload === "string" ? payload : undefined;
    this.log.log("[reminder-completed] Received - cleaning up:", id);
    if (!id) return;
    // Already cleaned up when it fired: one deletion per firing.
    if (this.firedOnce.delete(id)) return;
    this.removeLocal(id);
    const code = this.syncCode;
    if (!code || !this.deps.db) return;
    try {
      const result = await this.softDelete(id, code);
      if (result === "failed") this.log.error("[reminder-completed] DB cleanup failed:", id);
      else this.log.log("[reminder-completed] DB cleanup successful:", id);
    } catch (error) {
      this.log.error("[reminder-completed] DB cleanup error:", messageOf(error));
    }
  }

  /** The task page's handler of "reminder-notification". */
  async onReminderNotification(detail: unknown): Promise<void> {
    const record = asRecord(detail);
    const id = typeof record?.id === "string" ? record.id : undefined;
    if (!id) {
      this.log.log("[reminder-notification] No reminder ID in event payload");
      return;
    }
    if (record?.recurrence) return;
    // The firing has normally cleaned it up already; only a leftover is cancelled here.
    if (!this.holds(id)) {
      this.log.log("[reminder-notification] Reminder cleanup successful:", id);
      return;
    }
    try {
      if (await this.cancelReminder(id)) this.log.log("[reminder-notification] Reminder cleanup successful:", id);
      else this.log.warn("[reminder-notification] cancelReminder returned false, but local cleanup should still have happened:", id);
    } catch (error) {
      this.log.error("[reminder-notification] cancelReminder threw error:", messageOf(error));
      try {
        removeLocalReminder(this.storage, id, this.log);
        this.log.log("[reminder-notification] Fallback localStorage cleanup succeeded:", id);
      } catch (fallback) {
        this.log.error("[reminder-notification] Fallback cleanup also failed:", messageOf(fallback));
      }
    }
  }
}
