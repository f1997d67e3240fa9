"use client";
// The task page's reminders. They exist only inside the desktop shell: with
// `enabled` false the hook loads, listens to and synchronises nothing.
import { useCallback, useEffect, useState, useSyncExternalStore } from "react";
import { loadOnce } from "@/lib/loadOnce";
import type { ReminderEngine } from "./engine";
import type { Reminder, ReminderOptions } from "./types";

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

// Loaded once; a failed load is tried again at the next start.
const loadEngineFactory = loadOnce(() => import("./createEngine"));

const EMPTY: Reminder[] = [];
const noSubscription = () => () => {};

export function useReminder({ enabled, syncCode, engine: given }: UseReminderOptions): UseReminderResult {
  const [engine, setEngine] = useState<ReminderEngine | null>(null);
  useEffect(() => {
    if (!enabled) return;
    let current: ReminderEngine | null = null;
    let live = true;
    const begin = (engine: ReminderEngine) => {
      if (!live) return;
      current = engine;
      setEngine(engine);
      engine.start(syncCode);
    };
    if (given) begin(given);
    else
      loadEngineFactory().then(
        (factory) => begin(factory.createReminderEngine()),
        (error: unknown) =>
          console.error("[useReminder] The reminders could not be loaded:", error instanceof Error ? error.message : String(error)),
      );
    return () => {
      live = false;
      current?.stop();
    };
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
