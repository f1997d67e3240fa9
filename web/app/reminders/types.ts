// The page's reminder record and the small rules around it.

export interface RecurrenceRule {
  frequency: string;
  customDays?: number[] | null;
  endDate?: string | null;
}

export interface Reminder {
  id: string;
  taskClientId: string;
  /** Only read from rows; this page never sets it. */
  taskServerId?: string | null;
  taskText: string;
  reminderText?: string;
  /** UTC ISO text with milliseconds. */
  fireDate: string;
  recurrence?: RecurrenceRule;
  notificationIds?: unknown;
  createdAt: string;
  modifiedAt?: string | null;
}

export interface ReminderOptions {
  reminderText?: string;
  recurrence?: RecurrenceRule;
}

export const REMINDERS_KEY = "q7-reminders";
/** The page event that carries a fired reminder to the task page. */
export const REMINDER_NOTIFICATION_EVENT = "reminder-notification";
/** Soft deletions whose row write failed; retried by later merges. */
export const PENDING_REMINDER_DELETIONS_KEY = "q7-reminders-pending-deletions";
/** When this device last heard each repeating reminder fire (epoch ms by id), so a restart does not notify again. */
export const NOTIFIED_REMINDERS_KEY = "q7-reminders-notified";
export const REMINDER_NOTIFICATIONS_KEY = "reminderNotifications";
export const MAX_REMINDER_TEXT = 50;

export function newReminderId(now: number = Date.now(), random: () => number = Math.random): string {
  return `rem_${now}_${random().toString(36).substring(2, 9)}`;
}

/** Notifications are on unless the setting is exactly "false". */
export function remindersEnabled(storage: Pick<Storage, "getItem">): boolean {
  try {
    return storage.getItem(REMINDER_NOTIFICATIONS_KEY) !== "false";
  } catch {
    return true;
  }
}

/** The newer of two reminders of one task: later creation, then the larger id. */
export function isNewer(a: Reminder, b: Reminder): boolean {
  const ta = Date.parse(a.createdAt);
  const tb = Date.parse(b.createdAt);
  if (Number.isFinite(ta) && Number.isFinite(tb) && ta !== tb) return ta > tb;
  return a.id > b.id;
}
