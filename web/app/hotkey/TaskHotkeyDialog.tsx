"use client";
// The task page's hotkey dialog: always mounted, opened only by the shell.
import { useEffect, useRef, useState } from "react";
import { loadedOnFirstOpen } from "@/app/components/loadedOnFirstOpen";
import { isDesktopShell } from "@/app/shell/bridge";
import { watchHotkeyDialogTriggers } from "./watchHotkeyDialogTriggers";

const HotkeyDialog = loadedOnFirstOpen(() => import("./HotkeyDialog").then((m) => m.HotkeyDialog));

export function TaskHotkeyDialog() {
  const [hotkeyDialogOpen, setHotkeyDialogOpen] = useState(false);

  useEffect(() => {
    if (!isDesktopShell()) return;
    return watchHotkeyDialogTriggers(() => setHotkeyDialogOpen(true));
  }, []);

  const logged = useRef(hotkeyDialogOpen);
  useEffect(() => {
    if (logged.current === hotkeyDialogOpen) return;
    logged.current = hotkeyDialogOpen;
    console.log("[APP/PAGE] hotkeyDialogOpen changed to:", hotkeyDialogOpen);
  }, [hotkeyDialogOpen]);

  return <HotkeyDialog open={hotkeyDialogOpen} onOpenChange={setHotkeyDialogOpen} />;
}
