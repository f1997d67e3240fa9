"use client";
// The task page's side of reminders: the marks on task rows, the dialog and
// its opener, and the handler of "reminder-notification". Inside the shell only.
import * as React from "react";
import { loadedOnFirstOpen } from "../components/loadedOnFirstOpen";
import { isDesktopShell } from "../shell/bridge";
import { afterFirstShow } from "../shell/firstShow";
import { useCurrentSyncCode } from "../sync/useCurrentSyncCode";
import { useTaskPage } from "../tasks/TaskBoard";
import type { Task } from "../tasks/types";
import type { ReminderEngine } from "./engine";
import { REMINDER_NOTIFICATION_EVENT, type ReminderOptions } from "./types";
import { useReminder } from "./useReminder";

const ReminderDialog = loadedOnFirstOpen(() => import("./ReminderDialog").then((m) => m.ReminderDialog));

export interface TaskReminders {
  reminderTaskIds?: ReadonlySet<string>;
  onReminderClick?: (task: Task) => void;
  dialog: React.ReactNode;
}

export function useTaskReminders(options: { engine?: ReminderEngine } = {}): TaskReminders {
  const { store, state } = useTaskPage();
  // Asked once when the page starts, after hydration; the reminders start after the window's first frame.
  const [inShell, setInShell] = React.useState(false);
  React.useEffect(() => afterFirstShow(() => setInShell(isDesktopShell())), []);
  // A code adopted later (a new or linked code, a disconnect) restarts the reminders under it.
  const syncCode = useCurrentSyncCode();
  const { reminders, engine, createReminder, cancelReminder, getReminderForTask } = useReminder({
    enabled: inShell,
    syncCode,
    engine: options.engine,
  });
  const [target, setTarget] = React.useState<{ id: string; text: string } | null>(null);

  const tasks = state.tasks;
  const tasksRef = React.useRef(tasks);
  tasksRef.current = tasks;

  React.useEffect(() => {
    if (!engine) return;
    const onNotification = (event: Event) => void engine.onReminderNotification((event as CustomEvent<unknown>).detail);
    window.addEventListener(REMINDER_NOTIFICATION_EVENT, onNotification);
    return () => window.removeEventListener(REMINDER_NOTIFICATION_EVENT, onNotification);
  }, [engine]);

  // A task's reminder ends with the task: once its completion is committed, not while it can be undone.
  React.useEffect(() => {
    if (!engine) return;
    return store.onCompletionCommitted((taskId) => void engine.onTaskCompleted(taskId));
  }, [engine, store]);

  const reminderTaskIds = React.useMemo(() => new Set(reminders.map((r) => r.taskClientId)), [reminders]);
  const onReminderClick = React.useCallback((task: Task) => {
    const found = tasksRef.current.find((t) => t.id === task.id);
    if (found) setTarget({ id: found.id, text: found.text });
  }, []);
  const close = () => setTarget(null);
  const onSave = (fireTime: Date, saveOptions?: ReminderOptions) => {
    const task = target ? tasksRef.current.find((t) => t.id === target.id) : undefined;
    if (task) void createReminder(task.id, task.text, fireTime, saveOptions);
    close();
  };
  const onDelete = () => {
    const existing = target ? getReminderForTask(target.id) : undefined;
    if (existing) void cancelReminder(existing.id);
    close();
  };

  // The marks and the dialog come with the engine: nothing asked of it is lost while its code loads.
  if (!inShell || !engine) return { dialog: null };
  return {
    reminderTaskIds,
    onReminderClick,
    dialog: (
      <ReminderDialog
        open={target !== null}
        onOpenChange={(open) => {
          if (!open) close();
        }}
        taskId={target?.id ?? null}
        taskText={target?.text ?? ""}
        existingReminder={target ? (getReminderForTask(target.id) ?? null) : null}
        onSave={onSave}
        onCancel={close}
        onDelete={onDelete}
      />
    ),
  };
}
