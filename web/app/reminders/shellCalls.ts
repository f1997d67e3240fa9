// The shell's reminder commands. Outside the shell each does nothing.
import { errorText, invoke, isDesktopShell } from "../shell/bridge";
import type { Reminder } from "./types";

/** The snake-case record the shell reads; absent fields are left out. */
export function toReminderInput(reminder: Reminder): Record<string, unknown> {
  const input: Record<string, unknown> = {
    id: reminder.id,
    task_client_id: reminder.taskClientId,
    task_text: reminder.taskText,
    fire_date: reminder.fireDate,
  };
  if (reminder.reminderText !== undefined) input.reminder_text = reminder.reminderText;
  if (reminder.recurrence) {
    const { frequency, customDays, endDate } = reminder.recurrence;
    const rule: Record<string, unknown> = { frequency };
    if (customDays !== undefined && customDays !== null) rule.customDays = customDays;
    if (endDate !== undefined && endDate !== null) rule.endDate = endDate;
    input.recurrence = rule;
  }
  return input;
}

export async function scheduleNativeReminder(reminder: Reminder): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    const id = await invoke<unknown>("schedule_reminder", { reminder: toReminderInput(reminder) });
    return typeof id === "string" && id ? id : null;
  } catch (error) {
    console.error("Failed to schedule native reminder:", errorText(error));
    return null;
  }
}

export async function cancelNativeReminder(id: string): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    await invoke("cancel_reminder", { reminderId: id });
    return true;
  } catch (error) {
    console.error("Failed to cancel native reminder:", errorText(error));
    return false;
  }
}

/** The ids the shell holds; null when it could not be asked. */
export async function readNativeReminderIds(): Promise<Set<string> | null> {
  if (!isDesktopShell()) return null;
  try {
    const reply = await invoke<unknown>("get_pending_reminders");
    const ids = new Set<string>();
    if (Array.isArray(reply)) {
      for (const item of reply) {
        const id = typeof item === "object" && item !== null ? (item as { id?: unknown }).id : undefined;
        if (typeof id === "string") ids.add(id);
      }
    }
    return ids;
  } catch (error) {
    console.error("Failed to get pending native reminders:", errorText(error));
    return null;
  }
}

export async function getPendingNativeReminders(): Promise<string[]> {
  return [...((await readNativeReminderIds()) ?? [])];
}

/** What the reminder machinery needs of the shell; a fake stands in for tests. */
export interface ShellReminders {
  schedule(reminder: Reminder): Promise<string | null>;
  cancel(id: string): Promise<boolean>;
  pendingIds(): Promise<Set<string> | null>;
}

export const nativeReminders: ShellReminders = {
  schedule: scheduleNativeReminder,
  cancel: cancelNativeReminder,
  pendingIds: readNativeReminderIds,
};
