"use client";
// The header's sync button (a click syncs) and its right-click menu.
import * as React from "react";
import { Loader2 } from "lucide-react";
import { menuOnFirstOpen } from "@/app/components/menuOnFirstOpen";
import { cn } from "@/app/components/ui/cn";
import { useSyncDialogServices } from "./syncDialogServices";

export type SyncStatus = "idle" | "syncing" | "error";

export function lastSyncText(lastSyncTime: Date | number | null | undefined): string | null {
  if (lastSyncTime === null || lastSyncTime === undefined) return null;
  const time = new Date(lastSyncTime);
  return Number.isFinite(time.getTime()) ? time.toLocaleTimeString() : null;
}

export function syncButtonTooltip(lastSyncTime: Date | number | null | undefined): string {
  const last = lastSyncText(lastSyncTime);
  return last ? `Click to sync\nLast sync: ${last}` : "Click to sync";
}

export interface SyncButtonProps extends React.ButtonHTMLAttributes<HTMLButtonElement> {
  syncStatus: SyncStatus;
  isOnline: boolean;
  lastSyncTime: Date | number | null;
  /** Why the cloud can't be used (the shell's report); shown as an error. */
  cloudProblem?: string | null;
}

export const SyncButton = React.forwardRef<HTMLButtonElement, SyncButtonProps>(
  ({ syncStatus, isOnline, lastSyncTime, cloudProblem = null, className, ...props }, ref) => {
    const healthy = isOnline && syncStatus !== "error" && !cloudProblem;
    const tooltip = syncButtonTooltip(lastSyncTime);
    return (
      <button
        ref={ref}
        type="button"
        title={cloudProblem ? `Sync failed: ${cloudProblem}\n${tooltip}` : tooltip}
        data-sync-button=""
        data-sync-problem={cloudProblem ?? undefined}
        data-sync-state={syncStatus === "syncing" ? "syncing" : healthy ? "ok" : "error"}
        className={cn(
          "inline-flex h-[1.75rem] items-center gap-[0.375rem] rounded-[0.375rem] px-[0.5rem] text-[0.75rem] font-medium text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-gray-800",
          className,
        )}
        {...props}
      >
        {syncStatus === "syncing" ? (
          <Loader2 className="h-[0.75rem] w-[0.75rem] animate-spin" aria-hidden />
        ) : (
          <span
            aria-hidden
            className={cn("h-[0.5rem] w-[0.5rem] rounded-full", healthy ? "bg-green-500" : "bg-red-500")}
          />
        )}
        Sync
      </button>
    );
  },
);
SyncButton.displayName = "SyncButton";

export interface SyncButtonMenuProps {
  currentSyncCode: string;
  syncStatus: SyncStatus;
  cloudProblem?: string | null;
  lastSyncTime: Date | number | null;
  isOnline?: boolean;
  onSyncClick: () => void;
  onCopyCode?: (formatted: string) => void;
  onDisconnect: () => void;
  onOpenSyncDialog: () => void;
}

// The menu's code loads at the first right click, or once the page is on screen.
const SyncMenu = menuOnFirstOpen(() => import("./SyncMenu").then((m) => m.SyncMenu), "contextmenu");

/** The sync button with its menu; a left click syncs, a right click opens the menu. */
export function SyncButtonMenu(props: SyncButtonMenuProps) {
  const { syncStatus, cloudProblem = null, lastSyncTime, isOnline = true, onSyncClick } = props;
  const services = useSyncDialogServices();
  const manualSync = () => {
    services.analytics.logSyncManualTriggered();
    onSyncClick();
  };
  const trigger = (
    <SyncButton
      syncStatus={syncStatus}
      isOnline={isOnline}
      lastSyncTime={lastSyncTime}
      cloudProblem={cloudProblem}
      // The menu belongs to the right button; a left click or Enter syncs.
      onPointerDown={(event) => event.preventDefault()}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          manualSync();
        }
      }}
      onClick={manualSync}
    />
  );
  return <SyncMenu {...props} trigger={trigger} />;
}
