"use client";
// The sync button's menu; loaded at the first right click on the button, or
// once the page is on screen (`SyncButtonMenu`).
import * as React from "react";
import { Check, Copy, Eye, EyeOff, RefreshCw, Settings2, Unlink } from "lucide-react";
import type { MenuOpening, MenuTrigger } from "@/app/components/menuOnFirstOpen";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/app/components/ui/dropdown-menu";
import { cn } from "@/app/components/ui/cn";
import { lastSyncText, type SyncButtonMenuProps } from "./SyncButtonMenu";
import { formatSyncCode } from "./syncCodeFormat";
import { useSyncDialogServices } from "./syncDialogServices";
import { useCopiedFlag } from "./useCopiedFlag";

const COPIED_MS = 2000;

export function SyncMenu({
  currentSyncCode,
  syncStatus,
  cloudProblem = null,
  lastSyncTime,
  onSyncClick,
  onCopyCode,
  onDisconnect,
  onOpenSyncDialog,
  trigger,
  openAtMount,
}: SyncButtonMenuProps & { trigger: MenuTrigger } & MenuOpening) {
  const services = useSyncDialogServices();
  const [open, setOpen] = React.useState(openAtMount);
  const [showCode, setShowCode] = React.useState(false);
  const [copied, markCopied] = useCopiedFlag(COPIED_MS, services.setTimeout);
  const formatted = formatSyncCode(currentSyncCode);
  const last = lastSyncText(lastSyncTime);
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
        {React.cloneElement(trigger, {
          onContextMenu: (event: React.MouseEvent<HTMLElement>) => {
            event.preventDefault();
            setOpen(true);
          },
        })}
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
