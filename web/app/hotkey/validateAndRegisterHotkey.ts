// Checks a recorded hotkey with the shell and registers it; the dialog shows what
// comes of it through a small set of setters.
import { errorText, invoke, isDesktopShell } from "@/app/shell/bridge";

export const DEFAULT_HOTKEY = "Alt+Space";
export const NOT_AVAILABLE = "The desktop interface is not available, so the hotkey cannot be changed here.";

export interface HotkeyConflict {
  has_conflict: boolean;
  conflict_type: string;
  message: string;
}

export interface HotkeyFeedback {
  setRecorded(text: string): void;
  setCurrent(text: string): void;
  setError(text: string): void;
  /** Shows a success message that goes away by itself after a few seconds. */
  flashSuccess(text: string): void;
  clearMessages(): void;
}

function reason(error: unknown): string {
  return errorText(error) || "Unknown error";
}

const takenMessage = (hotkey: string) =>
  `Hotkey "${hotkey}" is already registered by another application. Please choose a different hotkey.`;

export async function validateAndRegisterHotkey(hotkey: string, ui: HotkeyFeedback): Promise<void> {
  if (!isDesktopShell()) {
    ui.setError(NOT_AVAILABLE);
    ui.setRecorded("");
    return;
  }
  ui.clearMessages();
  ui.setRecorded(hotkey);

  try {
    const conflict = await invoke<HotkeyConflict>("check_hotkey_conflicts", { hotkey });
    if (conflict?.has_conflict) {
      ui.setError(`Hotkey "${hotkey}" is already in use (${conflict.message}). Please choose a different hotkey.`);
      return;
    }
    if (!(await invoke<boolean>("test_hotkey", { hotkey }))) {
      ui.setError(takenMessage(hotkey));
      return;
    }
  } catch (error) {
    ui.setError(`Error checking hotkey: ${reason(error)}`);
    return;
  }

  try {
    await invoke("register_hotkey", { hotkey });
  } catch (error) {
    const text = reason(error);
    ui.setError(
      text.includes("already registered") || text.includes("HotKey already")
        ? takenMessage(hotkey)
        : `Error registering hotkey: ${text}`,
    );
    return;
  }
  ui.setCurrent(hotkey);
  ui.flashSuccess(`Hotkey "${hotkey}" successfully registered!`);
  ui.setRecorded("");
}

/** Registers the default hotkey again. */
export async function resetHotkey(ui: HotkeyFeedback): Promise<void> {
  ui.clearMessages();
  ui.setRecorded("");
  try {
    await invoke("register_hotkey", { hotkey: DEFAULT_HOTKEY });
  } catch (error) {
    ui.setError(`Failed to reset hotkey: ${reason(error)}`);
    return;
  }
  ui.setCurrent(DEFAULT_HOTKEY);
  ui.flashSuccess(`Hotkey reset to ${DEFAULT_HOTKEY}`);
}
