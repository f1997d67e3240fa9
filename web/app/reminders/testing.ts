// Fakes for the reminder units: a database of rows by sync code, and the shell's store.
import type { DeleteResult, DeletedReminderInfo, ReminderChange, ReminderDatabase, ReminderStatus } from "./database";
import type { ShellReminders } from "./shellCalls";
import type { Reminder } from "./types";

export interface FakeRow {
  reminder: Reminder;
  syncCode: string;
  deleted: boolean;
}

export class FakeReminderDb implements ReminderDatabase {
  rows = new Map<string, FakeRow>();
  deleteCalls: string[] = [];
  upsertCalls: string[] = [];
  /** When set, the active read fails (null). */
  readsFail = false;
  deletesFail = false;
  /** When set, the active read waits for it. */
  gate: Promise<void> | null = null;
  /** When set, the status read of a local-only reminder waits for it. */
  statusGate: Promise<void> | null = null;
  /** Task client ids whose task row is deleted or completed, by sync code. */
  goneTasks = new Map<string, Set<string>>();
  taskReadsFail = false;
  private subscribers = new Map<string, (change: ReminderChange) => void>();

  async fetchGoneTaskIds(syncCode: string, taskClientIds: readonly string[]): Promise<Set<string> | null> {
    if (this.taskReadsFail) return null;
    const gone = this.goneTasks.get(syncCode) ?? new Set<string>();
    return new Set(taskClientIds.filter((id) => gone.has(id)));
  }

  put(reminder: Reminder, syncCode: string, deleted = false): void {
    this.rows.set(reminder.id, { reminder, syncCode, deleted });
  }
  active(syncCode: string): Reminder[] {
    return [...this.rows.values()].filter((r) => r.syncCode === syncCode && !r.deleted).map((r) => r.reminder);
  }
  async fetchReminders(syncCode: string): Promise<Reminder[] | null> {
    if (this.gate) await this.gate;
    return this.readsFail ? null : this.active(syncCode);
  }
  async fetchDeletedRemindersInfo(syncCode: string): Promise<DeletedReminderInfo[]> {
    return [...this.rows.values()]
      .filter((r) => r.syncCode === syncCode && r.deleted)
      .map((r) => ({ reminderId: r.reminder.id, taskClientId: r.reminder.taskClientId }));
  }
  async getReminderStatus(id: string, syncCode: string): Promise<ReminderStatus | null> {
    if (this.statusGate) await this.statusGate;
    const row = this.rows.get(id);
    return row && row.syncCode === syncCode ? { deleted: row.deleted, modifiedAt: null } : null;
  }
  async upsertReminder(reminder: Reminder, syncCode: string): Promise<boolean> {
    this.upsertCalls.push(reminder.id);
    this.put(reminder, syncCode);
    return true;
  }
  async deleteReminder(id: string, syncCode: string): Promise<DeleteResult> {
    this.deleteCalls.push(id);
    if (this.deletesFail) return "failed";
    const row = this.rows.get(id);
    if (!row || row.syncCode !== syncCode) return "missing";
    row.deleted = true;
    return "deleted";
  }
  subscribe(syncCode: string, onChange: (change: ReminderChange) => void): () => void {
    this.subscribers.set(syncCode, onChange);
    return () => this.subscribers.delete(syncCode);
  }
  /** The codes whose realtime changes are listened to now. */
  subscribedCodes(): string[] {
    return [...this.subscribers.keys()];
  }
  /** Sends a realtime change to the code's subscriber. */
  emit(syncCode: string, change: ReminderChange): void {
    this.subscribers.get(syncCode)?.(change);
  }
}

export class FakeShellReminders implements ShellReminders {
  held = new Map<string, Reminder>();
  scheduled: Reminder[] = [];
  cancelled: string[] = [];
  refuse: (reminder: Reminder) => boolean = () => false;
  pendingFails = false;

  async schedule(reminder: Reminder): Promise<string | null> {
    this.scheduled.push(reminder);
    if (this.refuse(reminder)) return null;
    this.held.set(reminder.id, reminder);
    return reminder.id;
  }
  async cancel(id: string): Promise<boolean> {
    this.cancelled.push(id);
    return this.held.delete(id);
  }
  async pendingIds(): Promise<Set<string> | null> {
    return this.pendingFails ? null : new Set(this.held.keys());
  }
}

let counter = 0;
export function reminder(fields: Partial<Reminder> & { taskClientId: string }): Reminder {
  counter += 1;
  return {
    id: `rem_1700000000000_${counter.toString(36)}`,
    taskText: `Task ${fields.taskClientId}`,
    fireDate: "2030-01-01T09:00:00.000Z",
    createdAt: "2025-01-01T00:00:00.000Z",
    ...fields,
  };
}

export const silentLog = { log: () => {}, warn: () => {}, error: () => {} };
