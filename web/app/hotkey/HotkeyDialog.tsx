"use client";
// Lets the user pick the global hotkey: record a combination, have the shell check
// and register it, or go back to Alt+Space.
import { RotateCcw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "@/app/components/ui/button";
import { cn } from "@/app/components/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/app/components/ui/dialog";
import { errorText, invoke, isDesktopShell } from "@/app/shell/bridge";
import { listenShellEvent } from "@/app/shell/events";
import { formatRecordedHotkey } from "./formatRecordedHotkey";
import { DEFAULT_HOTKEY, resetHotkey, validateAndRegisterHotkey, type HotkeyFeedback } from "./validateAndRegisterHotkey";

export const SUCCESS_MS = 3000;

// Who holds the hotkey (the shell's "get_hotkey_binding"): this program itself, the
// desktop on its behalf (a Wayland portal), or nobody (the desktop takes no global key).
export type HotkeyBinding =
  | { owner: "program" }
  | { owner: "desktop"; trigger: string | null; settingsPlace: string }
  | { owner: "nobody"; message: string; command: string };

export interface HotkeyDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

const stopRecording = () =>
  invoke("stop_hotkey_recording").catch((error) => {
    console.error("Failed to stop recording:", errorText(error));
    throw error;
  });

// The dialog keeps its light colours in the dark theme.
const light = {
  box: "rounded-[0.375rem] border p-[0.75rem] text-[0.875rem]",
  filled: "bg-gray-900 text-white hover:bg-gray-800 dark:bg-gray-900 dark:text-white dark:hover:bg-gray-800",
  outline:
    "border-gray-300 bg-white text-gray-900 hover:bg-gray-100 dark:border-gray-300 dark:bg-white dark:text-gray-900 dark:hover:bg-gray-100",
};

export function HotkeyDialog({ open, onOpenChange }: HotkeyDialogProps) {
  const [recording, setRecording] = useState(false);
  const [recorded, setRecorded] = useState("");
  const [current, setCurrent] = useState(DEFAULT_HOTKEY);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [binding, setBinding] = useState<HotkeyBinding | null>(null);
  const successTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const feedback = useMemo<HotkeyFeedback>(
    () => ({
      setRecorded,
      setCurrent,
      setError,
      flashSuccess(text) {
        clearTimeout(successTimer.current);
        setSuccess(text);
        successTimer.current = setTimeout(() => setSuccess(""), SUCCESS_MS);
      },
      clearMessages() {
        clearTimeout(successTimer.current);
        setError("");
        setSuccess("");
      },
    }),
    [],
  );
  useEffect(() => () => clearTimeout(successTimer.current), []);

  // The shell's own word on recording, for the life of the page.
  useEffect(() => {
    if (!isDesktopShell()) return;
    const failed = (e: unknown) => console.error("Failed to setup listeners:", errorText(e));
    const stops = [
      listenShellEvent(
        "recording-started",
        () => {
          setRecording(true);
          setRecorded("");
          feedback.clearMessages();
        },
        failed,
      ),
      listenShellEvent("recording-stopped", () => setRecording(false), failed),
    ];
    return () => stops.forEach((stop) => stop());
  }, [feedback]);

  useEffect(() => {
    if (!open || !isDesktopShell()) return;
    invoke<string | null>("get_current_hotkey")
      .then((hotkey) => {
        if (hotkey) setCurrent(hotkey);
      })
      .catch((e) => console.error("Failed to load current hotkey:", errorText(e)))
      .then(() => invoke<HotkeyBinding>("get_hotkey_binding"))
      .then(setBinding)
      .catch((e) => console.error("Failed to load the hotkey binding:", errorText(e)));
  }, [open]);

  // The shell holds the active hotkey back while it records; a dialog that is
  // closed, or a window that is hidden, must not leave it so.
  const recordingRef = useRef(recording);
  recordingRef.current = recording;
  const endRecording = useCallback(() => {
    stopRecording()
      .then(() => setRecording(false))
      .catch(() => {});
  }, []);
  useEffect(() => {
    if (!open && recordingRef.current) endRecording();
  }, [open, endRecording]);
  useEffect(() => {
    if (!open || !recording) return;
    const onVisibility = () => {
      if (document.visibilityState === "hidden") endRecording();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, [open, recording, endRecording]);

  useEffect(() => {
    if (!open || !recording) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const hotkey = formatRecordedHotkey(event);
      if (hotkey === null) return;
      setRecording(false);
      stopRecording().catch(() => {});
      event.preventDefault();
      event.stopImmediatePropagation();
      validateAndRegisterHotkey(hotkey, feedback).catch((e) =>
        console.error("Error validating hotkey:", errorText(e)),
      );
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [open, recording, feedback]);

  const startRecording = async () => {
    feedback.clearMessages();
    setRecorded("");
    try {
      await invoke("start_hotkey_recording");
      setRecording(true);
    } catch (e) {
      console.error("Failed to start recording:", errorText(e));
      setError("Failed to start recording");
    }
  };

  const toggleRecording = () => {
    if (recording) {
      stopRecording()
        .then(() => setRecording(false))
        .catch(() => {});
    } else {
      void startRecording();
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        data-hotkey-dialog=""
        hideCloseButton
        className="border-gray-200 bg-white text-gray-900 sm:max-w-[425px] dark:bg-white dark:text-gray-900"
      >
        <DialogHeader>
          <DialogTitle>Change Hotkey</DialogTitle>
          <DialogDescription className="dark:text-gray-500">
            Press your desired key combination to set a new hotkey
          </DialogDescription>
        </DialogHeader>

        <div className={cn(light.box, "border-blue-200 bg-blue-50 text-blue-900")}>
          <p className="font-medium">Supported modifiers:</p>
          <p>Ctrl, Shift, Alt + any key</p>
          <p className="mt-[0.25rem]">Examples: Ctrl+Alt+K, Shift+F12, Alt+Space, Ctrl+Shift+F1</p>
          <p className="mt-[0.25rem] text-[0.75rem] text-blue-700">Note: Fn key cannot be used</p>
        </div>

        <div className="flex items-center gap-[0.5rem] text-[0.875rem]">
          <span className="font-medium">Current Hotkey:</span>
          <code data-hotkey-current="" className="rounded-[0.25rem] bg-gray-100 px-[0.5rem] py-[0.125rem] font-mono">
            {current}
          </code>
          {current !== DEFAULT_HOTKEY && (
            <Button
              type="button"
              variant="ghost"
              size="sm"
              title={`Reset to default (${DEFAULT_HOTKEY})`}
              aria-label={`Reset to default (${DEFAULT_HOTKEY})`}
              className="text-gray-900 hover:bg-gray-100 dark:text-gray-900 dark:hover:bg-gray-100"
              onClick={() => void resetHotkey(feedback)}
            >
              <RotateCcw className="h-[0.875rem] w-[0.875rem]" aria-hidden />
            </Button>
          )}
        </div>

        {binding?.owner === "desktop" && (
          <p data-hotkey-binding="" className="text-[0.75rem] text-gray-600">
            {binding.trigger
              ? `The desktop holds this hotkey and reports it as ${binding.trigger}.`
              : "The desktop holds this hotkey and has not bound a key to it yet."}{" "}
            To change it, use {binding.settingsPlace}.
          </p>
        )}
        {binding?.owner === "nobody" && (
          <p data-hotkey-binding="" className={cn(light.box, "border-yellow-300 bg-yellow-50 text-yellow-900")}>
            {binding.message}
          </p>
        )}

        {recording && (
          <div data-hotkey-recording="" className={cn(light.box, "border-orange-300 bg-orange-50 text-orange-800")}>
            Recording... Press your hotkey combination now
          </div>
        )}
        {recorded && (
          <div className={cn(light.box, "border-gray-200 bg-gray-50")}>
            <span className="font-medium">Recorded: </span>
            <code data-hotkey-recorded="" className="font-mono">
              {recorded}
            </code>
          </div>
        )}
        {error && (
          <div role="alert" data-hotkey-error="" className={cn(light.box, "border-red-300 bg-red-50 text-red-700")}>
            {error}
          </div>
        )}
        {success && (
          <div role="status" data-hotkey-success="" className={cn(light.box, "border-green-300 bg-green-50 text-green-700")}>
            {success}
          </div>
        )}

        <div className="flex gap-[0.5rem]">
          <Button type="button" data-hotkey-record="" className={cn("flex-1", light.filled)} onClick={toggleRecording}>
            {recording ? "Stop Recording" : "Start Recording"}
          </Button>
          <Button
            type="button"
            data-hotkey-close=""
            className={cn("flex-1", light.outline)}
            onClick={() => onOpenChange(false)}
          >
            Close
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
