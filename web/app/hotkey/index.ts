export { HotkeyDialog } from "./HotkeyDialog";
export { TaskHotkeyDialog } from "./TaskHotkeyDialog";
export { formatRecordedHotkey } from "./formatRecordedHotkey";
export { validateAndRegisterHotkey, resetHotkey, DEFAULT_HOTKEY } from "./validateAndRegisterHotkey";
export { watchHotkeyDialogTriggers, SHOW_HOTKEY_DIALOG_KEY } from "./watchHotkeyDialogTriggers";
