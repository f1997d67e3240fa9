"use client";
import { useEffect } from "react";
import { PageFrame } from "./frame/PageFrame";
import { TaskHotkeyDialog } from "./hotkey";
import { openExternalLink } from "./shell/openExternalLink";
import { useTaskReminders } from "./reminders/TaskReminders";
import { startShellIntegration } from "./shell/startup";
import { TaskContent, TaskHeaderListSelector, TaskOverlays, TaskPageProvider, useTaskPage } from "./tasks";

const openTaskLink = (url: string) => void openExternalLink(url);

function TaskFrame() {
  const { store } = useTaskPage();
  const reminders = useTaskReminders();
  return (
    <PageFrame
      onLogoClick={() => store.selectList(null)}
      listSelector={<TaskHeaderListSelector />}
      overlays={
        <>
          <TaskOverlays />
          {reminders.dialog}
        </>
      }
    >
      <TaskContent reminderTaskIds={reminders.reminderTaskIds} onReminderClick={reminders.onReminderClick} />
    </PageFrame>
  );
}

export default function HomePage() {
  useEffect(() => startShellIntegration(), []);
  return (
    <TaskPageProvider openLink={openTaskLink}>
      <TaskFrame />
      <TaskHotkeyDialog />
    </TaskPageProvider>
  );
}
