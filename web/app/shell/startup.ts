// What the task page does with the shell once per page load: Esc, the one-time
// autostart switch and the carrying over of an older version's hotkey choice.
import { errorText, invoke, isDesktopShell } from "./bridge";
import { enableAutostart, hideWindow, minimizeWindow } from "./windowOps";
import { holdUntilShown, onContentReady, resetFirstShowForTests } from "./firstShow";
import { positionWindowRightThird } from "./windowPosition";

export const AUTOSTART_KEY = "q7_autostart_enabled";
export const LEGACY_HOTKEY_KEY = "hotkey";
export const AUTOSTART_DELAY_MS = 1000;
export const LEGACY_HOTKEY_DELAY_MS = 2000;

export function minimizeOnEscape(event: KeyboardEvent): void {
  if (event.key !== "Escape") return;
  event.preventDefault();
  if (!isDesktopShell()) return;
  minimizeWindow().catch((error) => console.error("Failed to minimize with ESC:", errorText(error)));
}

export function hideOnEscape(event: KeyboardEvent): void {
  if (event.key !== "Escape") return;
  hideWindow().catch((error) => console.error("ESC hide error:", errorText(error)));
}

/** The header's "Minimize" button: hides the window. */
export function hideFromButton(): void {
  hideWindow().catch((error) => console.error("Failed to hide with button:", errorText(error)));
}

/**
 * Registers the Esc handling of the window (minimise first, then hide); returns
 * its removal. An Esc that a layer of the page took (a menu, a dialog, the
 * quick-add sheet, an edit) has its default action cancelled by then and leaves
 * the window alone.
 */
export function installEscapeHandlers(target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    minimizeOnEscape(event);
    hideOnEscape(event);
  };
  target.addEventListener("keydown", onKeyDown);
  return () => target.removeEventListener("keydown", onKeyDown);
}

/** Turns autostart on once; any non-empty stored value means it was done. */
export async function enableAutostartOnce(storage: Storage = window.localStorage): Promise<void> {
  if (!isDesktopShell()) return;
  if (storage.getItem(AUTOSTART_KEY)) return;
  try {
    await enableAutostart();
    storage.setItem(AUTOSTART_KEY, "true");
    console.log("[AUTOSTART] Autostart enabled automatically");
  } catch (error) {
    console.error("[AUTOSTART] Failed to enable autostart:", errorText(error));
  }
}

/**
 * The hotkey text an older version's stored choice stands for: null when the
 * default stays, "" (hotkey off) for "none".
 */
export function legacyHotkeyText(stored: string | null): string | null {
  switch (stored) {
    case "ctrl":
      return "Ctrl+Space";
    case "none":
      return "";
    default:
      return null;
  }
}

export async function applyLegacyHotkey(storage: Storage = window.localStorage): Promise<void> {
  if (!isDesktopShell()) return;
  const stored = storage.getItem(LEGACY_HOTKEY_KEY);
  if (stored === null || stored === "alt") {
    console.log("Using default hotkey Alt+Space");
    return;
  }
  const hotkey = legacyHotkeyText(stored);
  if (hotkey === null) return;
  try {
    await invoke("register_hotkey", { hotkey });
    console.log("Hotkey updated from localStorage to:", hotkey);
  } catch (error) {
    console.error("Failed to update hotkey:", errorText(error));
  }
}

let placement: Promise<void> | null = null;

/**
 * Places the window once per page load and shows it when the stored tasks are
 * on screen. The task page starts it as its module loads, so the monitor and
 * size questions are answered while the page hydrates; what the first frame
 * doesn't need waits for the window (`afterFirstShow`).
 */
export function startWindowPlacement(): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  if (!placement) {
    holdUntilShown();
    placement = positionWindowRightThird({ whenReadyToShow: (show) => onContentReady(show) }).catch((error) =>
      console.error("[WindowPosition] Error positioning window:", errorText(error)),
    );
  }
  return placement;
}

/** A fresh page load, for tests. */
export function resetPageLoadForTests(): void {
  placement = null;
  resetFirstShowForTests();
}

/**
 * Everything the task page starts at mount: placement (started already when
 * the page module loaded), Esc, the autostart switch after 1 s and the legacy
 * hotkey step after 2 s. Returns the clean-up for unmount.
 */
export function startShellIntegration(): () => void {
  const removeEscape = installEscapeHandlers();
  const timers: ReturnType<typeof setTimeout>[] = [];
  if (isDesktopShell()) {
    void startWindowPlacement();
    timers.push(setTimeout(() => void enableAutostartOnce(), AUTOSTART_DELAY_MS));
    timers.push(setTimeout(() => void applyLegacyHotkey(), LEGACY_HOTKEY_DELAY_MS));
  }
  return () => {
    removeEscape();
    timers.forEach(clearTimeout);
  };
}
