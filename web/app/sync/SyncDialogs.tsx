"use client";
// The page's sync code dialogs and the roads between them. Other parts of the
// page open them with `openSyncCodeDialog()` and `openDisconnectSyncDialog()`
// (window events of the same names), or through the page's own callbacks.
import * as React from "react";
import { readPendingDeletions } from "@/app/tasks/storage";
import { CopiedDialog, DisconnectSyncDialog, EmailSyncCodeDialog, SyncActivatedDialog, SyncCodeDialog } from "./lazyDialogs";
import { MANUALLY_DISCONNECTED_KEY, clearAllLocalStorageData } from "./syncCodeFormat";
import { useSyncDialogServices } from "./syncDialogServices";

export const OPEN_SYNC_CODE_DIALOG_EVENT = "openSyncCodeDialog";
export const OPEN_DISCONNECT_SYNC_DIALOG_EVENT = "openDisconnectSyncDialog";

// A request made before the dialogs are mounted (page start-up) waits here.
let pendingOpen: typeof OPEN_SYNC_CODE_DIALOG_EVENT | typeof OPEN_DISCONNECT_SYNC_DIALOG_EVENT | null = null;

function request(event: typeof OPEN_SYNC_CODE_DIALOG_EVENT | typeof OPEN_DISCONNECT_SYNC_DIALOG_EVENT): void {
  if (typeof window === "undefined") return;
  pendingOpen = event;
  window.dispatchEvent(new Event(event));
}

/** Opens `SyncCodeDialog` (create, link or show the code). */
export function openSyncCodeDialog(): void {
  request(OPEN_SYNC_CODE_DIALOG_EVENT);
}

/** Opens the Disconnect confirmation. */
export function openDisconnectSyncDialog(): void {
  request(OPEN_DISCONNECT_SYNC_DIALOG_EVENT);
}

export interface CodeCreatedContext {
  /** Disconnect came before: the page is empty and no rows move. */
  wasDisconnected: boolean;
  /** The code this page held last (dropped by the light Disconnect), if it still knows it. */
  previousCode: string | null;
  /** Completions of the previous code whose row write was still owed when its data was cleared: task id → time. */
  owedDeletions: Record<string, number>;
}

export interface SyncDialogsProps {
  currentSyncCode: string | null;
  deviceId: string;
  /** Makes a code the page's current one, or none. */
  onSyncCodeUpdate: (code: string | null) => void;
  /** Disconnect, after the code is dropped: the page drops its lists, selection, tasks and counts. */
  onDisconnect: () => void;
  /** A new code: this device's rows and the tasks in memory follow it (awaited). */
  onCodeCreated?: (code: string, context: CodeCreatedContext) => Promise<void>;
  trackOfflineModeOnce?: (code: string, deviceId: string) => unknown;
  /** Reloads the page so start-up loads everything under the new code. */
  reload?: () => void;
}

const FOLLOW_UP_MS = 300;

export function SyncDialogs({
  currentSyncCode,
  deviceId,
  onSyncCodeUpdate,
  onDisconnect,
  onCodeCreated,
  trackOfflineModeOnce,
  reload = () => window.location.reload(),
}: SyncDialogsProps) {
  const services = useSyncDialogServices();
  const [codeOpen, setCodeOpen] = React.useState(false);
  const [activatedCode, setActivatedCode] = React.useState<string | null>(null);
  const [activatedOpen, setActivatedOpen] = React.useState(false);
  const [copiedOpen, setCopiedOpen] = React.useState(false);
  const [emailOpen, setEmailOpen] = React.useState(false);
  const [disconnectOpen, setDisconnectOpen] = React.useState(false);
  const closedForAction = React.useRef(false);
  const lastCode = React.useRef<string | null>(currentSyncCode);
  /** What the clear before a new code took with it that the move of the rows still needs. */
  const owedAtClear = React.useRef<Record<string, number>>({});

  React.useEffect(() => {
    if (currentSyncCode) lastCode.current = currentSyncCode;
  }, [currentSyncCode]);

  React.useEffect(() => {
    const openCode = () => {
      pendingOpen = null;
      setCodeOpen(true);
    };
    const openDisconnect = () => {
      pendingOpen = null;
      setDisconnectOpen(true);
    };
    window.addEventListener(OPEN_SYNC_CODE_DIALOG_EVENT, openCode);
    window.addEventListener(OPEN_DISCONNECT_SYNC_DIALOG_EVENT, openDisconnect);
    if (pendingOpen === OPEN_SYNC_CODE_DIALOG_EVENT) openCode();
    else if (pendingOpen === OPEN_DISCONNECT_SYNC_DIALOG_EVENT) openDisconnect();
    return () => {
      window.removeEventListener(OPEN_SYNC_CODE_DIALOG_EVENT, openCode);
      window.removeEventListener(OPEN_DISCONNECT_SYNC_DIALOG_EVENT, openDisconnect);
    };
  }, []);

  const later = (fn: () => void) => services.setTimeout(fn, FOLLOW_UP_MS);

  const handleActivated = (code: string) => {
    closedForAction.current = false;
    setActivatedCode(code);
    setActivatedOpen(true);
  };

  const handleActivatedOpenChange = (open: boolean) => {
    setActivatedOpen(open);
    if (!open && !closedForAction.current) later(reload);
  };

  const handleCodeCreated = async (code: string, { wasDisconnected }: { wasDisconnected: boolean }) => {
    const owedDeletions = owedAtClear.current;
    owedAtClear.current = {};
    await onCodeCreated?.(code, { wasDisconnected, previousCode: lastCode.current, owedDeletions });
    lastCode.current = code;
  };

  const handleDisconnect = () => {
    const code = currentSyncCode;
    services.analytics.logSyncDisconnected("manual_disconnect");
    if (code) {
      try {
        void Promise.resolve(trackOfflineModeOnce?.(code, deviceId)).catch(() => {});
      } catch {
        // recording the event never stops the disconnect
      }
    }
    try {
      services.storage.setItem(MANUALLY_DISCONNECTED_KEY, "true");
    } catch (error) {
      services.log.error("[SYNC] Failed to store the disconnect:", error instanceof Error ? error.message : String(error));
    }
    clearAllLocalStorageData(code, services.storage, services.log);
    // The page forgets the code entirely: nothing of it may follow a new one.
    lastCode.current = null;
    onSyncCodeUpdate(null);
    onDisconnect();
    setDisconnectOpen(false);
    setCodeOpen(true);
  };

  return (
    <>
      <SyncCodeDialog
        open={codeOpen}
        onOpenChange={setCodeOpen}
        deviceId={deviceId}
        currentSyncCode={currentSyncCode}
        required={!currentSyncCode}
        onSyncCodeUpdate={onSyncCodeUpdate}
        onSyncActivated={handleActivated}
        onClearLocalStorage={(code) => {
          // A completion whose row write failed must reach its row before this device's rows move to a new code.
          owedAtClear.current = lastCode.current ? readPendingDeletions(services.storage, services.log, lastCode.current) : {};
          clearAllLocalStorageData(code, services.storage, services.log);
        }}
        onCodeCreated={handleCodeCreated}
      />
      {activatedCode && (
        <SyncActivatedDialog
          open={activatedOpen}
          onOpenChange={handleActivatedOpenChange}
          syncCode={activatedCode}
          deviceId={deviceId}
          onCloseForAction={() => (closedForAction.current = true)}
          onOpenEmailDialog={() => later(() => setEmailOpen(true))}
          onCopied={() => later(() => setCopiedOpen(true))}
        />
      )}
      <CopiedDialog
        open={copiedOpen}
        onOpenChange={(open) => {
          setCopiedOpen(open);
          if (!open) later(reload);
        }}
      />
      {(activatedCode ?? currentSyncCode) && (
        <EmailSyncCodeDialog
          open={emailOpen}
          onOpenChange={setEmailOpen}
          syncCode={(activatedCode ?? currentSyncCode) as string}
        />
      )}
      <DisconnectSyncDialog open={disconnectOpen} onOpenChange={setDisconnectOpen} onConfirm={handleDisconnect} />
    </>
  );
}
