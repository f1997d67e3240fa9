export { HelpDialog, OPEN_HELP_DIALOG, SET_HELP_TAB } from "./HelpDialog";
export type { HelpDialogProps } from "./HelpDialog";
export { HELP_TABS, isHelpTab } from "./helpTabIds";
export type { HelpTabId } from "./helpTabIds";
