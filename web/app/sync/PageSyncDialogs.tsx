"use client";
// The task page's side of the sync code dialogs: what adopting, creating and
// disconnecting do to the page's store and rows.
import * as React from "react";
import type { TaskStore } from "@/app/tasks/taskStore";
import type { Logger } from "@/app/tasks/types";
import { databaseClientFor } from "./databaseClient";
import type { CodeClient } from "./deviceRows";
import { SyncDialogs, type CodeCreatedContext } from "./SyncDialogs";

export interface PageSyncDialogsProps {
  store: TaskStore;
  currentSyncCode: string | null;
  deviceId: string;
  /** Makes a code the page's current one (stored, sent, schedule and realtime started). */
  adoptSyncCode: (code: string) => void;
  /** Drops the current code. */
  clearSyncCode: () => void;
  /** What the move procedure needs besides the device id to know this device. */
  deviceProof?: () => Record<string, unknown>;
  /** `syncAllSettingsToDatabase(code, "windows")`. */
  pushSettings?: (code: string) => Promise<unknown>;
  trackOfflineModeOnce?: (code: string, deviceId: string) => unknown;
  log?: Logger;
  reload?: () => void;
}

export function PageSyncDialogs({
  store,
  currentSyncCode,
  deviceId,
  adoptSyncCode,
  clearSyncCode,
  deviceProof,
  pushSettings,
  trackOfflineModeOnce,
  log = console,
  reload,
}: PageSyncDialogsProps) {
  const onSyncCodeUpdate = React.useCallback(
    (code: string | null) => {
      if (!code) {
        clearSyncCode();
        return;
      }
      adoptSyncCode(code);
      if (pushSettings) {
        void Promise.resolve()
          .then(() => pushSettings(code))
          .catch((error: unknown) =>
            log.warn("[APP] Failed to sync settings after sync code update:", error instanceof Error ? error.message : String(error)),
          );
      }
    },
    [adoptSyncCode, clearSyncCode, pushSettings, log],
  );

  // Nothing typed here is lost: the tasks in memory are saved under the new
  // code at once, and rows moved before the page reloads.
  const onCodeCreated = React.useCallback(
    async (code: string, { wasDisconnected, previousCode, owedDeletions }: CodeCreatedContext) => {
      // Loaded when a code is made: nothing before needs it.
      const { moveDeviceRowsToCode, tasksForNewCode } = await import("./deviceRows");
      const moved = wasDisconnected
        ? new Set<string>()
        : await moveDeviceRowsToCode({
            clientFor: (c) => databaseClientFor(c) as unknown as CodeClient,
            deviceId,
            deviceProof: deviceProof?.(),
            newCode: code,
            oldCode: previousCode,
            owedDeletions,
            log,
          });
      store.setTasks(tasksForNewCode(store.tasks, moved, Date.now()));
      store.saveDirty();
      store.saveTasks();
    },
    [store, deviceId, deviceProof, log],
  );

  const onDisconnect = React.useCallback(() => {
    store.setTasks([]);
    store.setTaskLists([]);
    store.selectList(null);
  }, [store]);

  return (
    <SyncDialogs
      currentSyncCode={currentSyncCode}
      deviceId={deviceId}
      onSyncCodeUpdate={onSyncCodeUpdate}
      onDisconnect={onDisconnect}
      onCodeCreated={onCodeCreated}
      trackOfflineModeOnce={trackOfflineModeOnce}
      reload={reload}
    />
  );
}
