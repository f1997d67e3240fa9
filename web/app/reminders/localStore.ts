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

/**
 * Writes the whole store. What this device heard fire goes with its reminder,
 * whatever removed it (a cancel, a merge, a realtime row, a firing).
 */
export function saveLocalReminders(storage: KeyValueStorage, reminders: readonly Reminder[], log: Logger = console): void {
  try {
    storage.setItem(REMINDERS_KEY, JSON.stringify(reminders));
  } catch (error) {
    log.error("[Reminders] Failed to save reminders:", error);
    return;
  }
  const notified = readNotifiedReminders(storage, log);
  if (notified.size === 0) return;
  const held = new Set(reminders.map((r) => r.id));
  let dropped = false;
  for (const id of notified.keys()) {
    if (!held.has(id)) dropped = notified.delete(id) || dropped;
  }
  if (dropped) writeNotifiedReminders(storage, notified, log);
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

/**
 * Soft deletions still owed, by reminder id, each under the sync code whose row
 * it marks: a code change neither runs them against the new code's rows nor
 * forgets them, so returning to the old code retries them. Entries of pages
 * that kept a bare list of ids count as the current code's.
 */
type OwedDeletions = Map<string, string | null>;

function readOwedDeletions(storage: KeyValueStorage): OwedDeletions {
  const raw = storage.getItem(PENDING_REMINDER_DELETIONS_KEY);
  const parsed: unknown = raw === null ? {} : JSON.parse(raw);
  const out: OwedDeletions = new Map();
  if (Array.isArray(parsed)) {
    for (const id of parsed) if (typeof id === "string") out.set(id, null);
  } else if (isRecord(parsed)) {
    for (const [id, entry] of Object.entries(parsed)) {
      out.set(id, isRecord(entry) && typeof entry.code === "string" ? entry.code : null);
    }
  }
  return out;
}

function writeOwedDeletions(storage: KeyValueStorage, owed: OwedDeletions): void {
  if (owed.size === 0) storage.removeItem(PENDING_REMINDER_DELETIONS_KEY);
  else storage.setItem(PENDING_REMINDER_DELETIONS_KEY, JSON.stringify(Object.fromEntries([...owed].map(([id, code]) => [id, { code }]))));
}

/** The deletions owed under this code (untagged ones included). */
export function readPendingReminderDeletions(storage: KeyValueStorage, code: string | null, log: Logger = console): Set<string> {
  try {
    const owed = readOwedDeletions(storage);
    return new Set([...owed].filter(([, owner]) => owner === null || owner === code).map(([id]) => id));
  } catch (error) {
    log.error("[Reminders] Failed to read pending deletions:", error);
    return new Set();
  }
}

/** Records (owed true) or settles (owed false) the deletion of one reminder's row under a code. */
export function notePendingReminderDeletion(
  storage: KeyValueStorage,
  id: string,
  code: string,
  owed: boolean,
  log: Logger = console,
): void {
  try {
    let entries: OwedDeletions;
    try {
      entries = readOwedDeletions(storage);
    } catch {
      entries = new Map();
    }
    // Untagged entries were made under the code in use: they take its tag now.
    for (const [other, owner] of entries) if (owner === null) entries.set(other, code);
    const owner = entries.get(id);
    if (owed) entries.set(id, code);
    else if (owner === code) entries.delete(id);
    writeOwedDeletions(storage, entries);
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
