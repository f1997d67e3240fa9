// Local dates and times of the reminder dialog, always built from their parts
// (a "YYYY-MM-DD" text given to Date would be read as UTC midnight).

export type QuickOptionId = "in_10" | "in_30" | "in_60" | "in_180" | "tomorrow_9am" | "custom";

export interface QuickOption {
  id: QuickOptionId;
  label: string;
  /** Minutes from now; absent for the presets. */
  minutes?: number;
}

export const reminderQuickOptions: readonly QuickOption[] = [
  { id: "in_10", label: "In 10 minutes", minutes: 10 },
  { id: "in_30", label: "In 30 minutes", minutes: 30 },
  { id: "in_60", label: "In 1 hour", minutes: 60 },
  { id: "in_180", label: "In 3 hours", minutes: 180 },
  { id: "tomorrow_9am", label: "Tomorrow 9 AM" },
  { id: "custom", label: "Custom..." },
];

export const reminderRepeatOptions = [
  { label: "Once", value: "none" },
  { label: "Daily", value: "daily" },
  { label: "Weekly", value: "weekly" },
  { label: "Weekdays (Mon-Fri)", value: "weekdays" },
  { label: "Biweekly", value: "biweekly" },
  { label: "Monthly", value: "monthly" },
] as const;

/** The fire time of a quick option; null for "Custom...". */
export function quickOptionFireTime(option: QuickOption, now: Date): Date | null {
  if (option.minutes !== undefined) return new Date(now.getTime() + option.minutes * 60_000);
  if (option.id === "tomorrow_9am") {
    // The next calendar day at 09:00 local time, also across a clock change.
    return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 9, 0, 0, 0);
  }
  return null;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function localDateText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function localTimeText(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export const TIME_FORMAT_HINT = "Enter the time as hours and minutes, for example 08:54 or 0854";
export const DATE_FORMAT_HINT = "Enter a valid date";

/**
 * Hours and minutes of a typed time: "08:54", "8:54", "0854" or "854"
 * (digits typed one after the other); null for anything else.
 */
export function parseTimeText(timeText: string): { hours: number; minutes: number } | null {
  const t = /^(\d{1,2})(?::(\d{2})(?::\d{2})?|(\d{2}))$/.exec(timeText.trim());
  if (!t) return null;
  const hours = Number(t[1]);
  const minutes = Number(t[2] ?? t[3]);
  if (hours > 23 || minutes > 59) return null;
  return { hours, minutes };
}

/** The typed time as the form shows it ("08:54"), or the text unchanged when it can't be read. */
export function normalizeTimeText(timeText: string): string {
  const time = parseTimeText(timeText);
  return time ? `${pad(time.hours)}:${pad(time.minutes)}` : timeText;
}

/** The local time the form's texts name; null when either is missing or malformed. */
export function parseLocalDateTime(dateText: string, timeText: string): Date | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(dateText.trim());
  const t = parseTimeText(timeText);
  if (!d || !t) return null;
  const [year, month, day] = [Number(d[1]), Number(d[2]), Number(d[3])];
  const { hours, minutes } = t;
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const date = new Date(year, month - 1, day, hours, minutes, 0, 0);
  // 31 February and the like roll into the next month: refuse them.
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** "Today at 09:05", "Tomorrow at 09:05" or "Jun 3, 09:05". */
export function formatReminderTime(fire: Date, now: Date): string {
  const time = fire.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  if (sameLocalDay(fire, now)) return `Today at ${time}`;
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (sameLocalDay(fire, tomorrow)) return `Tomorrow at ${time}`;
  return fire.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}
