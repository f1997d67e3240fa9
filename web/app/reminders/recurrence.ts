// The shell's repeat steps, so the page can tell whether a repeating reminder
// has an occurrence it has not notified yet, and move it on when it has none.
import type { Reminder } from "./types";

const DAY_MS = 86_400_000;
const FIXED_STEPS = new Map<string, number>([
  ["daily", DAY_MS],
  ["weekly", 7 * DAY_MS],
  ["biweekly", 14 * DAY_MS],
  ["monthly", 30 * DAY_MS],
]);

export function isKnownFrequency(frequency: string | undefined): boolean {
  return frequency !== undefined && (FIXED_STEPS.has(frequency) || frequency === "weekdays");
}

function isUtcWeekend(ms: number): boolean {
  const day = new Date(ms).getUTCDay();
  return day === 0 || day === 6;
}

/** The first occurrence at or after `now`, for a fire time before it; null for an unknown frequency. */
export function firstOccurrenceFrom(fireMs: number, frequency: string, now: number): number | null {
  if (fireMs >= now) return fireMs;
  const step = FIXED_STEPS.get(frequency);
  if (step !== undefined) return fireMs + Math.ceil((now - fireMs) / step) * step;
  if (frequency !== "weekdays") return null;
  // After the first firing every UTC weekday at the same time of day is an occurrence.
  let next = fireMs + Math.floor((now - fireMs) / (7 * DAY_MS)) * 7 * DAY_MS;
  if (next < now || isUtcWeekend(next)) {
    do {
      do next += DAY_MS;
      while (isUtcWeekend(next));
    } while (next < now);
  }
  return next;
}

export type RollResult =
  | { kind: "unchanged" }
  | { kind: "rolled"; reminder: Reminder }
  /** Its end date lies before its next time: nothing is left to fire. */
  | { kind: "ended" };

export function rollForward(reminder: Reminder, now: number): RollResult {
  const frequency = reminder.recurrence?.frequency;
  const fireMs = Date.parse(reminder.fireDate);
  if (!frequency || !isKnownFrequency(frequency) || !Number.isFinite(fireMs) || fireMs >= now) {
    return { kind: "unchanged" };
  }
  const next = firstOccurrenceFrom(fireMs, frequency, now);
  if (next === null) return { kind: "unchanged" };
  const end = reminder.recurrence?.endDate ? Date.parse(reminder.recurrence.endDate) : NaN;
  if (Number.isFinite(end) && end < next) return { kind: "ended" };
  return { kind: "rolled", reminder: { ...reminder, fireDate: new Date(next).toISOString() } };
}

/**
 * Whether an occurrence of a repeating reminder fell after `heardAt` (when this
 * device last heard it fire; null: never) and at or before `now`.
 */
export function missedSince(reminder: Reminder, heardAt: number | null, now: number): boolean {
  const frequency = reminder.recurrence?.frequency;
  const fireMs = Date.parse(reminder.fireDate);
  if (!Number.isFinite(fireMs) || fireMs > now) return false;
  if (heardAt === null || heardAt < fireMs) return true;
  if (!frequency) return false;
  const next = firstOccurrenceFrom(fireMs, frequency, heardAt + 1);
  if (next === null || next > now) return false;
  const end = reminder.recurrence?.endDate ? Date.parse(reminder.recurrence.endDate) : NaN;
  return !(Number.isFinite(end) && end < next);
}
