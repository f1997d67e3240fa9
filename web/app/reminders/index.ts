export { ReminderDialog } from "./ReminderDialog";
export type { ReminderDialogProps } from "./ReminderDialog";
export { useReminder, createReminderEngine } from "./useReminder";
export { useTaskReminders } from "./TaskReminders";
export { ReminderEngine } from "./engine";
export * from "./types";
