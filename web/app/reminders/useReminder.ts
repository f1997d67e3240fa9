"use client";
// The task page's reminders. They exist only inside the desktop shell: with
// `enabled` false the hook loads, listens to and synchronises nothing.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { listenShellEvent } from "../shell/events";
import { databaseClientFor } from "../sync/databaseClient";
import { createReminderDatabase } from "./database";
import { ReminderEngine, type ReminderEngineDeps, type ShellEventListener } from "./engine";
import { nativeReminders } from "./shellCalls";
import type { Reminder, ReminderOptions } from "./types";

const listenToShell: ShellEventListener = (event, handler) =>
  listenShellEvent(event, (e) => handler(e.payload), "[useReminder]");

export function createReminderEngine(overrides: Partial<ReminderEngineDeps> = {}): ReminderEngine {
  return new ReminderEngine({
    storage: window.localStorage,
    db: createReminderDatabase(databaseClientFor),
    shell: nativeReminders,
    listen: listenToShell,
    ...overrides,
  });
}

export interface UseReminderOptions {
  enabled: boolean;
  syncCode: string | null;
  /** An engine made by the caller (tests). */
  engine?: ReminderEngine;
}

export interface UseReminderResult {
  reminders: Reminder[];
  engine: ReminderEngine | null;
  createReminder: (taskClientId: string, taskText: string, fireTime: Date, options?: ReminderOptions) => Promise<Reminder | null>;
  cancelReminder: (id: string) => Promise<boolean>;
  getReminderForTask: (taskClientId: string) => Reminder | undefined;
}

const EMPTY: Reminder[] = [];
const noSubscription = () => () => {};

export function useReminder({ enabled, syncCode, engine: given }: UseReminderOptions): UseReminderResult {
  const [engine, setEngine] = useState<ReminderEngine | null>(null);
  useEffect(() => {
    if (!enabled) return;
    const current = given ?? createReminderEngine();
    setEngine(current);
    current.start(syncCode);
    return () => current.stop();
  }, [enabled, syncCode, given]);
  const state = useSyncExternalStore(
    engine?.subscribe ?? noSubscription,
    () => engine?.getState().reminders ?? EMPTY,
    () => EMPTY,
  );
  const createReminder = useCallback<UseReminderResult["createReminder"]>(
    async (taskClientId, taskText, fireTime, options) =>
      engine ? engine.createReminder(taskClientId, taskText, fireTime, options) : null,
    [engine],
  );
  const cancelReminder = useCallback(async (id: string) => (engine ? engine.cancelReminder(id) : false), [engine]);
  const getReminderForTask = useCallback(
    (taskClientId: string) => state.find((r) => r.taskClientId === taskClientId),
    [state],
  );
  return { reminders: state, engine, createReminder, cancelReminder, getReminderForTask };
}
