"use client";
// The header's sync button (a click syncs) and its right-click menu.
import * as React from "react";
import { Check, Copy, Eye, EyeOff, Loader2, RefreshCw, Settings2, Unlink } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/app/components/ui/dropdown-menu";
import { cn } from "@/app/components/ui/cn";
import { formatSyncCode } from "./syncCodeFormat";
import { useSyncDialogServices } from "./syncDialogServices";
import { useCopiedFlag } from "./useCopiedFlag";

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

const COPIED_MS = 2000;

/** The sync button with its menu; a left click syncs, a right click opens the menu. */
export function SyncButtonMenu({
  currentSyncCode,
  syncStatus,
  cloudProblem = null,
  lastSyncTime,
  isOnline = true,
  onSyncClick,
  onCopyCode,
  onDisconnect,
  onOpenSyncDialog,
}: SyncButtonMenuProps) {
  const services = useSyncDialogServices();
  const [open, setOpen] = React.useState(false);
  const [showCode, setShowCode] = React.useState(false);
  const [copied, markCopied] = useCopiedFlag(COPIED_MS, services.setTimeout);
  const formatted = formatSyncCode(currentSyncCode);
  const last = lastSyncText(lastSyncTime);

  const manualSync = () => {
    services.analytics.logSyncManualTriggered();
    onSyncClick();
  };

  const copy = async () => {
    const done = await services.copyText(formatted);
    if (!done) {
      services.log.warn("[SYNC] Could not copy the sync code to the clipboard");
      return;
    }
    onCopyCode?.(formatted);
    markCopied();
  };

  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>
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
          onContextMenu={(event) => {
            event.preventDefault();
            setOpen(true);
          }}
        />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-[14rem]" data-sync-menu="">
        <DropdownMenuLabel>Sync</DropdownMenuLabel>
        {cloudProblem && (
          <div className="mx-[0.5rem] mb-[0.25rem] text-[0.75rem] text-red-600 dark:text-red-400" data-sync-menu-problem="">
            Sync failed: {cloudProblem}
          </div>
        )}
        <DropdownMenuItem
          onSelect={() => {
            onSyncClick();
            setOpen(false);
          }}
        >
          <RefreshCw className={cn(syncStatus === "syncing" && "animate-spin")} />
          <span className="flex-1">Sync Now</span>
          {last && <span className="text-[0.75rem] text-gray-500">{last}</span>}
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Sync Code</DropdownMenuLabel>
        <DropdownMenuItem
          onSelect={(event) => {
            event.preventDefault();
            setShowCode((shown) => !shown);
          }}
        >
          {showCode ? <EyeOff /> : <Eye />}
          {showCode ? "Hide Code" : "Show Code"}
        </DropdownMenuItem>
        {showCode && (
          <div className="mx-[0.5rem] my-[0.25rem] rounded-sm bg-gray-100 px-[0.5rem] py-[0.25rem] text-center font-mono text-[0.75rem] dark:bg-gray-800" data-sync-menu-code="">
            {formatted}
          </div>
        )}
        <DropdownMenuItem
          onSelect={(event) => {
            event.preventDefault();
            void copy();
          }}
        >
          {copied ? <Check className="text-green-600" /> : <Copy />}
          {copied ? "Copied!" : "Copy Code"}
        </DropdownMenuItem>
        <DropdownMenuItem
          onSelect={() => {
            setOpen(false);
            onOpenSyncDialog();
          }}
        >
          <Settings2 />
          Manage Sync
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem
          className="text-red-600 focus:text-red-700"
          onSelect={() => {
            setOpen(false);
            onDisconnect();
          }}
        >
          <Unlink className="text-red-600" />
          Disconnect
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
