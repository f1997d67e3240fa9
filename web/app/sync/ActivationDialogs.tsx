"use client";
// The dialogs that follow a new code: the code with its warning, "Copied!",
// and the disconnect confirmation.
import * as React from "react";
import { Check, Copy, Mail } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/app/components/ui/alert-dialog";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/app/components/ui/dialog";
import { LockedDialog } from "./LockedDialog";
import { formatSyncCode } from "./syncCodeFormat";
import { useSyncDialogServices } from "./syncDialogServices";
import { useCopiedFlag } from "./useCopiedFlag";

export interface SyncActivatedDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  syncCode: string;
  deviceId: string;
  /** Tells the page this close leads to another dialog (no reload). */
  onCloseForAction: () => void;
  onOpenEmailDialog: () => void;
  onCopied: () => void;
}

const COPIED_MS = 2000;

export function SyncActivatedDialog({
  open,
  onOpenChange,
  syncCode,
  onCloseForAction,
  onOpenEmailDialog,
  onCopied,
}: SyncActivatedDialogProps) {
  const services = useSyncDialogServices();
  const [copied, markCopied] = useCopiedFlag(COPIED_MS, services.setTimeout);
  const shown = formatSyncCode(syncCode);

  const handleCopy = async () => {
    const done = await services.copyText(shown);
    if (!done) {
      // Never "Copied!" for a code that is not on the clipboard.
      services.log.warn("[SYNC] Could not copy the sync code to the clipboard");
      return;
    }
    services.trackUserEvent(syncCode, "copy_code");
    markCopied();
    onCloseForAction();
    onOpenChange(false);
    onCopied();
  };

  const handleEmail = () => {
    onCloseForAction();
    onOpenChange(false);
    onOpenEmailDialog();
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[26rem]" data-sync-dialog="activated">
        <DialogHeader>
          <DialogTitle className="text-center">Sync Activated</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-[0.5rem]">
          <p className="text-[0.875rem] text-gray-600 dark:text-gray-400">Your Sync Code:</p>
          <div
            data-sync-code=""
            className="rounded-[0.375rem] bg-gray-100 p-[0.75rem] text-center font-mono text-[1.25rem] tracking-wide dark:bg-gray-800"
          >
            {shown}
          </div>
        </div>
        <div className="rounded-[0.375rem] border border-orange-200 bg-orange-50 p-[0.75rem] text-[0.8125rem] dark:border-orange-900 dark:bg-orange-950/40">
          <span className="font-bold text-orange-600">IMPORTANT:</span>{" "}
          Save this code securely and never share it with others. This code is your access key to your tasks. You can
          find it anytime in Settings.
        </div>
        <DialogFooter className="gap-[0.5rem]">
          <Button variant="ghost" data-sync-action="copy" onClick={() => void handleCopy()}>
            {copied ? <Check className="h-[1rem] w-[1rem]" /> : <Copy className="h-[1rem] w-[1rem]" />}
            {copied ? "Copied" : "Copy"}
          </Button>
          <Button data-sync-action="email" onClick={handleEmail}>
            <Mail className="h-[1rem] w-[1rem]" />
            Email
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface CopiedDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function CopiedDialog({ open, onOpenChange }: CopiedDialogProps) {
  return (
    <LockedDialog open={open} onOpenChange={onOpenChange} className="max-w-[20rem]" data-sync-dialog="copied">
      <DialogHeader>
        <DialogTitle>Copied!</DialogTitle>
      </DialogHeader>
      <p className="text-[0.875rem] text-gray-600 dark:text-gray-400">Sync code copied to clipboard</p>
      <DialogFooter>
        <Button data-sync-action="ok" onClick={() => onOpenChange(false)}>
          OK
        </Button>
      </DialogFooter>
    </LockedDialog>
  );
}

export interface DisconnectSyncDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onConfirm: () => void;
}

export function DisconnectSyncDialog({ open, onOpenChange, onConfirm }: DisconnectSyncDialogProps) {
  return (
    <AlertDialog open={open} onOpenChange={onOpenChange}>
      <AlertDialogContent data-sync-dialog="disconnect">
        <AlertDialogHeader>
          <AlertDialogTitle>Disconnect Sync</AlertDialogTitle>
          <AlertDialogDescription>
            All data will be removed from this device but can be restored anytime with your sync code.
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction onClick={onConfirm} className="bg-red-600 text-white hover:bg-red-700">
            Disconnect
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
