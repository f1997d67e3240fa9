"use client";
// Creates a sync code or links this device to one; shows the current code.
// While `required` (no code yet) it cannot be dismissed.
import * as React from "react";
import { Check, Copy, Loader2 } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { DialogDescription, DialogHeader, DialogTitle } from "@/app/components/ui/dialog";
import { Input } from "@/app/components/ui/input";
import { Label } from "@/app/components/ui/label";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/app/components/ui/tabs";
import { LockedDialog } from "./LockedDialog";
import { MANUALLY_DISCONNECTED_KEY, SYNC_CODE_INPUT_MAX, SYNC_CODE_KEY, parseSyncCodeInput } from "./syncCodeFormat";
import { INVALID_CODE_INPUT, formatCountdown, type CodeOutcome } from "./syncCodeReplies";
import { requestLink, requestNewSyncCode, type SyncCodeRequestDeps } from "./syncCodeRequests";
import { useSyncDialogServices, type SyncDialogServices } from "./syncDialogServices";
import { useCopiedFlag } from "./useCopiedFlag";

export interface SyncCodeDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  deviceId: string;
  currentSyncCode: string | null;
  required: boolean;
  /** Makes a code (or none) the page's current one. */
  onSyncCodeUpdate: (code: string | null) => void;
  onSyncActivated: (code: string) => void;
  onClearLocalStorage: (code: string | null) => void;
  /**
   * After a new code is adopted: this device's rows and the tasks in memory
   * follow it. Awaited before the activated dialog opens.
   */
  onCodeCreated?: (code: string, options: { wasDisconnected: boolean }) => Promise<void>;
}

const COPIED_MS = 2000;
const ACTIVATED_DELAY_MS = 100;
/** How often the dialog looks again whether an unreachable service answers. */
export const SERVICE_PROBE_MS = 5000;
export const UNREACHABLE_TITLE = "The sync service can't be reached right now.";
export const UNREACHABLE_TEXT =
  "Your tasks stay on this device and you can go on working with them. This window comes back once the service can be reached, to set up sync.";
export const WORK_LOCALLY = "Continue on this device";

function safeStorage(services: SyncDialogServices, action: (storage: SyncDialogServices["storage"]) => void): void {
  try {
    action(services.storage);
  } catch (error) {
    services.log.error("[SYNC] Failed to update local storage:", error instanceof Error ? error.message : String(error));
  }
}

export function SyncCodeDialog({
  open,
  onOpenChange,
  deviceId,
  currentSyncCode,
  required,
  onSyncCodeUpdate,
  onSyncActivated,
  onClearLocalStorage,
  onCodeCreated,
}: SyncCodeDialogProps) {
  const services = useSyncDialogServices();
  const [input, setInput] = React.useState("");
  const [shownCode, setShownCode] = React.useState<string | null>(currentSyncCode);
  const [busy, setBusy] = React.useState(false);
  const [error, setError] = React.useState("");
  const [lockUntil, setLockUntil] = React.useState<Date | null>(null);
  const [countdown, setCountdown] = React.useState("");
  const [copied, markCopied] = useCopiedFlag(COPIED_MS, services.setTimeout);
  const [tab, setTab] = React.useState("generate");
  // The service gave no answer: the dialog can be closed, and it looks again by itself.
  const [unreachable, setUnreachable] = React.useState(false);
  const codeField = React.useRef<HTMLInputElement>(null);

  // The "Enter Code" tab is for typing: its field takes the focus, after the
  // press on the tab has put it on the tab.
  React.useEffect(() => {
    if (!open || tab !== "enter") return;
    const timer = setTimeout(() => codeField.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [open, tab]);

  React.useEffect(() => {
    if (open) setShownCode(currentSyncCode);
  }, [open, currentSyncCode]);

  const { trackUserEvent } = services;
  React.useEffect(() => {
    if (open && shownCode) trackUserEvent(shownCode, "show_code");
  }, [open, shownCode, trackUserEvent]);

  // Once a second while locked; the lock clears itself with its text.
  React.useEffect(() => {
    if (!lockUntil) return;
    const tick = () => {
      const left = formatCountdown(lockUntil, services.now());
      if (left === null) {
        setLockUntil(null);
        setCountdown("");
        setError("");
        return false;
      }
      setCountdown(left);
      return true;
    };
    if (!tick()) return;
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [lockUntil, services]);

  // Asked once when the dialog opens without a code, then every few seconds
  // while the service gives no answer; once it does, the dialog is back.
  const needsCode = !shownCode;
  React.useEffect(() => {
    if (!open || !needsCode) return;
    let stopped = false;
    void services.probeService().then((answers) => {
      if (!stopped && !answers) setUnreachable(true);
    });
    return () => {
      stopped = true;
    };
  }, [open, needsCode, services]);

  React.useEffect(() => {
    if (!unreachable) return;
    let cancel = () => {};
    let stopped = false;
    const again = () => {
      cancel = services.setTimeout(() => {
        void services.probeService().then((answers) => {
          if (stopped) return;
          if (!answers) return again();
          setUnreachable(false);
          if (!shownCode) onOpenChange(true);
        });
      }, SERVICE_PROBE_MS);
    };
    again();
    return () => {
      stopped = true;
      cancel();
    };
  }, [unreachable, services, shownCode, onOpenChange]);

  const requestDeps = (): SyncCodeRequestDeps => ({
    rpc: services.rpc,
    fetchPublicIp: services.fetchPublicIp,
    browserUserAgent: services.browserUserAgent,
    getDeviceId: () => deviceId,
    log: services.log,
  });

  const locked = lockUntil !== null;

  /** Applies a reply that adopts nothing; true when the caller should stop. */
  const applyRefusal = (outcome: CodeOutcome): outcome is Exclude<CodeOutcome, { kind: "adopted" }> => {
    if (outcome.kind === "unreachable") {
      setUnreachable(true);
      setError("");
      return true;
    }
    setUnreachable(false);
    if (outcome.kind === "locked") {
      setLockUntil(outcome.until);
      setError(outcome.text);
      return true;
    }
    if (outcome.kind === "failed") {
      if (outcome.clearLock) setLockUntil(null);
      setError(outcome.text);
      return true;
    }
    setLockUntil(null);
    return false;
  };

  const adopt = (code: string) => {
    setShownCode(code);
    onSyncCodeUpdate(code);
    safeStorage(services, (storage) => {
      storage.setItem(SYNC_CODE_KEY, code);
      storage.removeItem(MANUALLY_DISCONNECTED_KEY);
    });
  };

  const finish = (code: string) => {
    onOpenChange(false);
    services.setTimeout(() => onSyncActivated(code), ACTIVATED_DELAY_MS);
  };

  const handleCreate = async () => {
    setBusy(true);
    setError("");
    try {
      const outcome = await requestNewSyncCode(requestDeps());
      if (applyRefusal(outcome)) return;
      const code = outcome.code;
      services.analytics.logSyncCodeCreated();
      let wasDisconnected = false;
      try {
        wasDisconnected = services.storage.getItem(MANUALLY_DISCONNECTED_KEY) === "true";
      } catch {
        wasDisconnected = false;
      }
      onClearLocalStorage(currentSyncCode);
      adopt(code);
      if (onCodeCreated) {
        try {
          await onCodeCreated(code, { wasDisconnected });
        } catch (failure) {
          services.log.error("❌ Failed to update tasks:", failure instanceof Error ? failure.message : String(failure));
        }
      }
      finish(code);
      if (outcome.warning) services.alert(outcome.warning);
    } catch (failure) {
      // Our own failure, not the service's words: logged, never shown.
      services.log.error("[CREATE_SYNC] Failed to create sync code:", failure instanceof Error ? failure.message : String(failure));
      setError("Failed to create sync code");
    } finally {
      setBusy(false);
    }
  };

  const handleLink = async () => {
    const parsed = parseSyncCodeInput(input);
    if (!parsed) {
      setError(INVALID_CODE_INPUT);
      return;
    }
    setBusy(true);
    setError("");
    try {
      const outcome = await requestLink(parsed.code, requestDeps());
      if (outcome.kind === "failed" && outcome.alert) services.alert(outcome.alert);
      if (applyRefusal(outcome)) return;
      if (!outcome.fromBoolean) services.analytics.logSyncCodeJoined();
      adopt(outcome.code);
      if (outcome.warning) services.alert(outcome.warning);
      finish(outcome.code);
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : "";
      services.log.error("[LINK_SYNC] Failed to link with code:", message);
      setError("Failed to link with code");
      if (!message.includes("rate_limit_exceeded")) setLockUntil(null);
    } finally {
      setBusy(false);
    }
  };

  const handleCopy = async () => {
    if (!shownCode) return;
    const done = await services.copyText(shownCode);
    if (!done) {
      services.log.warn("[SYNC] Could not copy the sync code to the clipboard");
      return;
    }
    trackUserEvent(shownCode, "copy_code");
    markCopied();
  };

  const handleLightDisconnect = () => {
    safeStorage(services, (storage) => storage.removeItem(SYNC_CODE_KEY));
    onSyncCodeUpdate(null);
    setShownCode(null);
    setInput("");
    if (!required) onOpenChange(false);
  };

  const lockedLabel = `Locked (${countdown})`;

  return (
    <LockedDialog
      open={open}
      onOpenChange={onOpenChange}
      locked={required && !unreachable}
      className="max-w-[28rem]"
      data-sync-dialog="code"
    >
      <DialogHeader>
        <DialogTitle>Sync Across Devices</DialogTitle>
        <DialogDescription>
          Use a sync code to access your tasks on multiple devices without creating an account.
        </DialogDescription>
      </DialogHeader>

      {shownCode ? (
        <div className="flex flex-col gap-[0.75rem]">
          <Label htmlFor="sync-code-shown">Your Sync Code</Label>
          <div className="flex items-center gap-[0.5rem]">
            <Input id="sync-code-shown" readOnly value={shownCode} className="text-center font-mono" />
            <Button variant="ghost" size="sm" onClick={() => void handleCopy()} aria-label="Copy sync code" title="Copy">
              {copied ? <Check className="h-[1rem] w-[1rem] text-green-600" /> : <Copy className="h-[1rem] w-[1rem]" />}
            </Button>
          </div>
          <p className="text-[0.75rem] text-gray-500">Enter this code on your other devices to sync tasks</p>
          <div className="flex justify-end gap-[0.5rem]">
            <Button variant="ghost" onClick={handleLightDisconnect}>
              Disconnect
            </Button>
            <Button onClick={() => onOpenChange(false)}>Done</Button>
          </div>
        </div>
      ) : (
        <Tabs value={tab} onValueChange={setTab}>
          <TabsList className="grid w-full grid-cols-2">
            <TabsTrigger value="generate">Generate Code</TabsTrigger>
            <TabsTrigger value="enter">Enter Code</TabsTrigger>
          </TabsList>
          <TabsContent value="generate" className="flex flex-col gap-[0.75rem] pt-[0.75rem]">
            <p className="text-[0.875rem] text-gray-600 dark:text-gray-400">
              Generate a new sync code to share with your other devices.
            </p>
            <Button className="w-full" data-sync-action="generate" onClick={() => void handleCreate()} disabled={busy || locked}>
              {busy ? (
                <>
                  <Loader2 className="h-[1rem] w-[1rem] animate-spin" />
                  Generating...
                </>
              ) : locked ? (
                lockedLabel
              ) : (
                "Generate Sync Code"
              )}
            </Button>
          </TabsContent>
          <TabsContent value="enter" className="flex flex-col gap-[0.75rem] pt-[0.75rem]">
            <Label htmlFor="sync-code-input">Sync Code</Label>
            <Input
              id="sync-code-input"
              placeholder="XXXX-XXXX-XXXX-XXXX"
              maxLength={SYNC_CODE_INPUT_MAX}
              value={input}
              ref={codeField}
              onChange={(event) => setInput(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
                event.preventDefault();
                if (!busy && input && !locked) void handleLink();
              }}
              autoComplete="off"
              spellCheck={false}
              className="text-center font-mono"
            />
            <p className="text-[0.75rem] text-gray-500">Enter sync code: XXXX-XXXX-XXXX-XXXX</p>
            <Button className="w-full" data-sync-action="link" onClick={() => void handleLink()} disabled={busy || !input || locked}>
              {busy ? (
                <>
                  <Loader2 className="h-[1rem] w-[1rem] animate-spin" />
                  Linking...
                </>
              ) : locked ? (
                lockedLabel
              ) : (
                "Link Device"
              )}
            </Button>
          </TabsContent>
        </Tabs>
      )}

      {unreachable && !shownCode && (
        <div role="status" className="flex flex-col gap-[0.5rem] rounded-md bg-amber-50 p-[0.75rem] text-[0.875rem] text-amber-900 dark:bg-amber-950 dark:text-amber-100" data-sync-unreachable="">
          <p className="font-medium">{UNREACHABLE_TITLE}</p>
          <p>{UNREACHABLE_TEXT}</p>
          <Button className="self-end" onClick={() => onOpenChange(false)}>
            {WORK_LOCALLY}
          </Button>
        </div>
      )}

      {error && (
        <p role="alert" className="text-center text-[0.875rem] text-red-600" data-sync-error="">
          {error}
        </p>
      )}
    </LockedDialog>
  );
}
