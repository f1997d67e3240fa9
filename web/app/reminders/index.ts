export { ReminderDialog } from "./ReminderDialog";
export type { ReminderDialogProps } from "./ReminderDialog";
export { useReminder } from "./useReminder";
export { createReminderEngine } from "./createEngine";
export { useTaskReminders } from "./TaskReminders";
export { ReminderEngine } from "./engine";
export * from "./types";
