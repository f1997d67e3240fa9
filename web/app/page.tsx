"use client";
import { useEffect, useState } from "react";
import { PageFrame } from "./frame/PageFrame";
import { TaskHotkeyDialog } from "./hotkey";
import { openExternalLink } from "./shell/openExternalLink";
import { startShellIntegration } from "./shell/startup";
import { getPageServices } from "./sync/pageServices";
import { useTaskSync } from "./sync/useTaskSync";
import { DecryptingIndicator } from "./sync/DecryptingIndicator";
import { openSyncCodeDialog } from "./sync/SyncDialogs";
import { HeaderSyncButton, TaskPageSync } from "./sync/TaskPageSync";
import { TaskContent, TaskHeaderListSelector, TaskOverlays, TaskPageProvider, useTaskPage } from "./tasks";

const openTaskLink = (url: string) => void openExternalLink(url);

function TaskFrame() {
  const { store } = useTaskPage();
  return (
    <PageFrame
      onLogoClick={() => store.selectList(null)}
      listSelector={<TaskHeaderListSelector />}
      headerActions={
        <>
          <DecryptingIndicator />
          <HeaderSyncButton />
        </>
      }
      overlays={<TaskOverlays />}
    >
      <TaskContent />
    </PageFrame>
  );
}

export default function HomePage() {
  useEffect(() => startShellIntegration(), []);
  const [{ store }] = useState(getPageServices);
  useTaskSync({ onNoSyncCode: openSyncCodeDialog });
  return (
    <TaskPageProvider store={store} openLink={openTaskLink}>
      <TaskPageSync>
        <TaskFrame />
      </TaskPageSync>
      <TaskHotkeyDialog />
    </TaskPageProvider>
  );
}
