"use client";
import { useEffect, useLayoutEffect, useMemo, useState } from "react";
import { Analytics, useAnalytics, useUsageProperties } from "./analytics";
import { preloadDialogs } from "./components/loadedOnFirstOpen";
import { PageFrame } from "./frame/PageFrame";
import { HelpDialog } from "./help/HelpDialog";
import { TaskHotkeyDialog } from "./hotkey/TaskHotkeyDialog";
import { applyDisplaySettingsAtLoad, listenFlatViewChanged } from "./settings/displaySettings";
import { SettingsMenu } from "./settings/SettingsMenu";
import { saveSettingsToDatabase, syncAllSettingsToDatabase } from "./settings/settingsWritesLater";
import { useTaskReminders } from "./reminders/TaskReminders";
import { openExternalLink } from "./shell/openExternalLink";
import { endFirstFrame, keepFirstFrame } from "./shell/firstFrame";
import { afterFirstShow, markContentReady, markStartupStep } from "./shell/firstShow";
import { startShellIntegration, startWindowPlacement } from "./shell/startup";
import { DecryptingIndicator } from "./sync/DecryptingIndicator";
import { getPageServices } from "./sync/pageServices";
import { openSyncCodeDialog } from "./sync/SyncDialogs";
import { useOnline } from "./sync/online";
import { syncTasks } from "./sync/pageServices";
import { useSyncState } from "./sync/syncState";
import { HeaderSyncButton, TaskPageSync, useCurrentSyncCode } from "./sync/TaskPageSync";
import { useTaskSync } from "./sync/useTaskSync";
import { TaskContent, TaskHeaderListSelector, TaskOverlays, TaskPageProvider, useTaskPage } from "./tasks";

const openTaskLink = (url: string) => void openExternalLink(url);
// The display settings go up whenever a code is in place (start-up, a new or linked code).
const pushSettings = (code: string) => syncAllSettingsToDatabase(code, "windows");
const taskDeps = { track: (event: string, properties?: Record<string, unknown>) => Analytics.track(event, properties) };

// Placed while the page hydrates; shown once the stored tasks are on screen.
if (typeof window !== "undefined") {
  markStartupStep("page-module");
  void startWindowPlacement();
}

/**
 * Lets the window show in the commit that puts the stored tasks on screen; the
 * first frame's copy goes in that same commit. From then on the copy follows
 * the view, taken once the view is still.
 */
function ContentReadySignal() {
  const { store, state } = useTaskPage();
  useLayoutEffect(() => {
    if (!state.loaded) return;
    endFirstFrame();
    markContentReady();
  }, [state.loaded]);
  useEffect(() => {
    if (!state.loaded) return;
    const keeper = keepFirstFrame(() => store.flushSaves());
    keeper.changed();
    const unsubscribe = store.subscribe(keeper.changed);
    return () => {
      unsubscribe();
      keeper.stop();
    };
  }, [store, state.loaded]);
  return null;
}

function TaskSettingsMenu() {
  const { store, state } = useTaskPage();
  const syncCode = useCurrentSyncCode();
  const { syncStatus } = useSyncState();
  const { isOnline, toggleOnline } = useOnline();
  const currentList = state.taskLists.find((list) => list.id === state.selectedListId) ?? null;
  return (
    <SettingsMenu
      currentSyncCode={syncCode}
      isSyncing={syncStatus === "syncing"}
      isOnline={isOnline}
      onSyncClick={() => void syncTasks(true)}
      onToggleOffline={toggleOnline}
      groupByList={state.groupByListSetting && !state.flatView}
      showEmptyLists={state.showEmptyLists}
      currentList={currentList}
      onGroupByListChange={(value) => store.setGroupByList(value)}
      onShowEmptyListsChange={(value) => {
        store.setShowEmptyLists(value);
        void saveSettingsToDatabase(syncCode, { hideEmptyList: !value });
      }}
    />
  );
}

/** Analytics and its usage figures; a leaf, so a task change re-renders only it. */
function TaskAnalytics() {
  const { store, state } = useTaskPage();
  const analyticsReady = useAnalytics();
  useUsageProperties(analyticsReady, {
    syncCode: store.syncCode(),
    tasks: state.tasks,
    listCount: state.taskLists.length,
    groupByList: state.groupByListSetting,
    showEmptyLists: state.showEmptyLists,
  });
  return null;
}

// Before the hide button, which the frame puts last.
const headerActions = (
  <>
    <TaskSettingsMenu />
    <HeaderSyncButton />
    <DecryptingIndicator />
  </>
);

/**
 * The frame's parts follow the store themselves: the frame is built again only
 * when the reminders change, not at every task change (the load among them).
 */
function TaskFrame() {
  const { store } = useTaskPage();
  const reminders = useTaskReminders();
  const { dialog, reminderTaskIds, onReminderClick } = reminders;
  return useMemo(
    () => (
      <PageFrame
        onLogoClick={() => store.selectList(null)}
        listSelector={<TaskHeaderListSelector />}
        headerActions={headerActions}
        helpTrigger={<HelpDialog />}
        overlays={
          <>
            <TaskOverlays />
            {dialog}
          </>
        }
      >
        <TaskContent reminderTaskIds={reminderTaskIds} onReminderClick={onReminderClick} />
      </PageFrame>
    ),
    [store, dialog, reminderTaskIds, onReminderClick],
  );
}

export default function HomePage() {
  // Before the task store reads the settings in its own (later) effect.
  useLayoutEffect(() => {
    markStartupStep("hydrated");
    applyDisplaySettingsAtLoad();
    return listenFlatViewChanged();
  }, []);
  useEffect(() => startShellIntegration(), []);
  // The dialogs' code comes after the first frame: a page whose network goes
  // away later still opens them. The mark tells the page bench that a first
  // open from then on runs code already loaded.
  useEffect(() => afterFirstShow(() => void preloadDialogs().then(() => markStartupStep("dialogs-preloaded"))), []);
  const [{ store }] = useState(() => getPageServices(taskDeps));
  useTaskSync({ onNoSyncCode: openSyncCodeDialog, pushSettings });
  return (
    <TaskPageProvider store={store} openLink={openTaskLink}>
      <ContentReadySignal />
      <TaskPageSync pushSettings={pushSettings} analytics={Analytics}>
        <TaskFrame />
        <TaskAnalytics />
      </TaskPageSync>
      <TaskHotkeyDialog />
    </TaskPageProvider>
  );
}
