// The help's tabs by id, without their content.
export const HELP_TABS = [
  { id: "quickstart", label: "Quick Start" },
  { id: "tasks", label: "Tasks" },
  { id: "lists", label: "Lists" },
  { id: "sync", label: "Sync" },
  { id: "settings", label: "Settings" },
  { id: "dataprotection", label: "Data Protection" },
  { id: "feedback", label: "Feedback" },
] as const;

export type HelpTabId = (typeof HELP_TABS)[number]["id"];

export function isHelpTab(value: unknown): value is HelpTabId {
  return typeof value === "string" && HELP_TABS.some((tab) => tab.id === value);
}
