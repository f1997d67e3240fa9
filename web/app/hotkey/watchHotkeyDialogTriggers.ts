// The shell asks for the hotkey dialog in three ways: a page event and a stored
// flag (set by a script it runs in the page), or its own event when that script
// could not run.
import { listenShellEvent } from "@/app/shell/events";

export const SHOW_HOTKEY_DIALOG_KEY = "showHotkeyDialog";
export const SHOW_HOTKEY_DIALOG_EVENT = "show-hotkey-dialog";
export const FLAG_CHECK_MS = 100;

/** Calls `open` on any of the triggers; returns the function that stops watching. */
export function watchHotkeyDialogTriggers(
  open: () => void,
  storage: Storage = window.localStorage,
  target: Window = window,
): () => void {
  const stopShellEvent = listenShellEvent(SHOW_HOTKEY_DIALOG_EVENT, () => open(), () => {});

  const onPageEvent = () => {
    storage.removeItem(SHOW_HOTKEY_DIALOG_KEY);
    open();
  };
  target.addEventListener(SHOW_HOTKEY_DIALOG_EVENT, onPageEvent);

  const checkFlag = () => {
    if (storage.getItem(SHOW_HOTKEY_DIALOG_KEY) !== "true") return;
    storage.removeItem(SHOW_HOTKEY_DIALOG_KEY);
    open();
  };
  checkFlag();
  const timer = setInterval(checkFlag, FLAG_CHECK_MS);

  return () => {
    stopShellEvent();
    target.removeEventListener(SHOW_HOTKEY_DIALOG_EVENT, onPageEvent);
    clearInterval(timer);
  };
}
