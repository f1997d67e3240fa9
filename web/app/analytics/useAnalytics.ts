"use client";
// Starts analytics once for the task page and reports the session's end.
import * as React from "react";
import type { Task } from "@/app/tasks";
import { ANALYTICS_TOKEN } from "@/lib/siteConfig";
import { afterFirstShow } from "@/app/shell/firstShow";
import { afterPaint } from "@/lib/frames";
import { Analytics } from "./Analytics";
import { loadServiceClient, type AnalyticsClient } from "./client";
import { getAnalyticsDeviceId } from "./deviceId";

export interface AnalyticsStart {
  token?: string;
  loadClient?: () => Promise<AnalyticsClient>;
  now?: () => number;
}

function identifyStep(deviceId: string, reason: string): void {
  if (!Analytics.isReady()) {
    console.log(`[Analytics] Skipping identify (${reason}) - analytics not ready`);
    return;
  }
  if (Analytics.getLastDistinctId() === deviceId) {
    console.log(`[Analytics] Distinct ID already set (${reason})`, deviceId);
    return;
  }
  Analytics.identify(deviceId);
  console.log("[Analytics] Distinct ID updated", reason, deviceId);
}

/**
 * Starts the wrapper and sends the opening events; resolves with the function
 * that sends "session_end" (once), or null when analytics stays off.
 */
export async function startAnalytics({
  token = ANALYTICS_TOKEN,
  loadClient = loadServiceClient,
  now = Date.now,
}: AnalyticsStart = {}): Promise<(() => void) | null> {
  try {
    if (!token) {
      console.warn("[Analytics] No Mixpanel token found in environment");
      return null;
    }
    if (!Analytics.isReady()) {
      Analytics.setClient(await loadClient());
      Analytics.initialize(token);
    }
    const deviceId = getAnalyticsDeviceId();
    identifyStep(deviceId, "initial-load");
    Analytics.recordActivity();
    Analytics.logAppOpen();
    Analytics.logSessionStart();
    const startedAt = now();
    console.log("[Analytics] Initialization complete");
    let ended = false;
    return () => {
      if (ended) return;
      ended = true;
      Analytics.logSessionEnd(Math.floor((now() - startedAt) / 1000));
    };
  } catch (error) {
    console.error("[Analytics] Initialization error:", error);
    return null;
  }
}

/**
 * The task page's analytics: started once when the page is first shown (inside
 * the shell: after the window's first frame);
 * "session_end" on tear-down, and when the page is hidden for good, since the
 * shell ends the process without running React's clean-ups.
 */
export function useAnalytics(options?: AnalyticsStart): boolean {
  const optionsRef = React.useRef(options);
  const [ready, setReady] = React.useState(false);
  React.useEffect(() => {
    let endSession: (() => void) | null = null;
    let torn = false;
    const onPageHide = (event: PageTransitionEvent) => {
      if (!event.persisted) endSession?.();
    };
    window.addEventListener("pagehide", onPageHide);
    const cancelStart = afterFirstShow(() => {
      void startAnalytics(optionsRef.current).then((end) => {
        endSession = end;
        if (torn) end?.();
        else setReady(Analytics.isReady());
      });
    });
    return () => {
      torn = true;
      cancelStart();
      window.removeEventListener("pagehide", onPageHide);
      endSession?.();
    };
  }, []);
  return ready;
}

export interface UsageFigures {
  syncCode: string | null;
  tasks: readonly Pick<Task, "deletedAt" | "isPinned">[];
  listCount: number;
  groupByList: boolean;
  showEmptyLists: boolean;
}

/** Keeps the profile's usage figures current once there is something to report. */
export function useUsageProperties(ready: boolean, figures: UsageFigures): void {
  const { syncCode, tasks, listCount, groupByList, showEmptyLists } = figures;
  const latest = React.useRef(tasks);
  latest.current = tasks;
  const taskTotal = tasks.length;
  React.useEffect(() => {
    if (!ready || !(syncCode || taskTotal > 0 || listCount > 0)) return;
    // Counted after the frame that shows the change: a keystroke's frame never waits on it.
    let current = true;
    afterPaint(() => {
      if (!current) return;
      const live = latest.current.filter((task) => !task.deletedAt);
      Analytics.updateUserProperties({
        syncEnabled: Boolean(syncCode),
        listCount,
        taskCount: live.length,
        pinnedTaskCount: live.filter((task) => task.isPinned).length,
        groupByList,
        showEmptyLists,
      });
    });
    return () => {
      current = false;
    };
  }, [ready, syncCode, taskTotal, listCount, groupByList, showEmptyLists]);
}
