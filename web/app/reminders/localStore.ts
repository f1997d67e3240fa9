// The page's reminders in local storage: one JSON array under "q7-reminders".
import { keepUnreadable, type KeyValueStorage } from "../tasks/storage";
import type { Logger } from "../tasks/types";
import { NOTIFIED_REMINDERS_KEY, PENDING_REMINDER_DELETIONS_KEY, REMINDERS_KEY, type Reminder } from "./types";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isReminder(value: unknown): value is Reminder {
  return (
    isRecord(value) &&
    typeof value.id === "string" &&
    value.id !== "" &&
    typeof value.taskClientId === "string" &&
    typeof value.fireDate === "string"
  );
}

/** Absent or unreadable reads as empty; an unreadable value is kept aside once, so a save cannot erase it. */
export function loadLocalReminders(storage: KeyValueStorage, log: Logger = console): Reminder[] {
  let raw: string | null;
  try {
    raw = storage.getItem(REMINDERS_KEY);
  } catch (error) {
    log.error("[Reminders] Failed to read stored reminders:", error);
    return [];
  }
  if (raw === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch (error) {
    log.error("[Reminders] Stored reminders are not JSON:", error);
    keepUnreadable(storage, REMINDERS_KEY, raw, log);
    return [];
  }
  if (!Array.isArray(parsed)) {
    log.error("[Reminders] Stored reminders are not a list");
    keepUnreadable(storage, REMINDERS_KEY, raw, log);
    return [];
  }
  const reminders = parsed.filter(isReminder);
  if (reminders.length < parsed.length) {
    log.warn(`[Reminders] Skipped ${parsed.length - reminders.length} stored element(s) that are not reminders`);
    keepUnreadable(storage, REMINDERS_KEY, raw, log);
  }
  return reminders;
}

export function saveLocalReminders(storage: KeyValueStorage, reminders: readonly Reminder[], log: Logger = console): void {
  try {
    storage.setItem(REMINDERS_KEY, JSON.stringify(reminders));
  } catch (error) {
    log.error("[Reminders] Failed to save reminders:", error);
  }
}

export function upsertLocalReminder(storage: KeyValueStorage, reminder: Reminder, log: Logger = console): Reminder[] {
  const list = loadLocalReminders(storage, log);
  const index = list.findIndex((r) => r.id === reminder.id);
  if (index >= 0) list[index] = reminder;
  else list.push(reminder);
  saveLocalReminders(storage, list, log);
  return list;
}

export function removeLocalReminder(storage: KeyValueStorage, id: string, log: Logger = console): Reminder[] {
  const list = loadLocalReminders(storage, log).filter((r) => r.id !== id);
  saveLocalReminders(storage, list, log);
  return list;
}

export function readPendingReminderDeletions(storage: KeyValueStorage, log: Logger = console): Set<string> {
  try {
    const raw = storage.getItem(PENDING_REMINDER_DELETIONS_KEY);
    const parsed: unknown = raw === null ? [] : JSON.parse(raw);
    return new Set(Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : []);
  } catch (error) {
    log.error("[Reminders] Failed to read pending deletions:", error);
    return new Set();
  }
}

export function writePendingReminderDeletions(storage: KeyValueStorage, ids: ReadonlySet<string>, log: Logger = console): void {
  try {
    if (ids.size === 0) storage.removeItem(PENDING_REMINDER_DELETIONS_KEY);
    else storage.setItem(PENDING_REMINDER_DELETIONS_KEY, JSON.stringify([...ids]));
  } catch (error) {
    log.error("[Reminders] Failed to save pending deletions:", error);
  }
}

/** When each repeating reminder last fired on this device; unreadable reads as none heard. */
export function readNotifiedReminders(storage: KeyValueStorage, log: Logger = console): Map<string, number> {
  try {
    const raw = storage.getItem(NOTIFIED_REMINDERS_KEY);
    const parsed: unknown = raw === null ? {} : JSON.parse(raw);
    if (!isRecord(parsed)) return new Map();
    return new Map(
      Object.entries(parsed).filter((entry): entry is [string, number] => typeof entry[1] === "number" && Number.isFinite(entry[1])),
    );
  } catch (error) {
    log.error("[Reminders] Failed to read when reminders last fired:", error);
    return new Map();
  }
}

export function writeNotifiedReminders(storage: KeyValueStorage, notified: ReadonlyMap<string, number>, log: Logger = console): void {
  try {
    if (notified.size === 0) storage.removeItem(NOTIFIED_REMINDERS_KEY);
    else storage.setItem(NOTIFIED_REMINDERS_KEY, JSON.stringify(Object.fromEntries(notified)));
  } catch (error) {
    log.error("[Reminders] Failed to save when reminders last fired:", error);
  }
}
