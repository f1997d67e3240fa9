// Display settings: texts in local storage ("true"/"false" for switches),
// applied through classes on the root element or the task page's state.
import type { KeyValueStorage } from "@/app/tasks";

export const FONT_SIZES = ["small", "medium", "large"] as const;
export type FontSize = (typeof FONT_SIZES)[number];
const FONT_CLASSES = FONT_SIZES.map((size) => `font-size-${size}`);

export const FLAT_VIEW_CLASS = "flat-view";
export const HIDE_TASK_BOX_CLASS = "hide-task-box";

/** The window event that switches the flat view; its detail is the new state. */
export const FLAT_VIEW_CHANGED = "flatViewChanged";
/** Dispatched when the user switches reminder notifications; detail: the new state. */
export const REMINDER_NOTIFICATIONS_CHANGED = "reminderNotificationsChanged";

export function pageStorage(): KeyValueStorage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** A stored text; null when absent or when storage can't be read. */
export function readSetting(key: string, storage: KeyValueStorage | null = pageStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores a setting; a full or blocked storage leaves the change to this page load. */
export function writeSetting(key: string, value: string, storage: KeyValueStorage | null = pageStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // The setting still applies until the page reloads.
  }
}

/** A switch is on only when its text is exactly "true". */
export function readSwitch(key: string, storage?: KeyValueStorage | null): boolean {
  return readSetting(key, storage) === "true";
}

/** Reminder notifications are on unless switched off explicitly. */
export function reminderNotificationsEnabled(storage?: KeyValueStorage | null): boolean {
  return readSetting("reminderNotifications", storage) !== "false";
}

/** Undo is on unless the stored YOLO mode is "true". */
export function undoEnabled(storage?: KeyValueStorage | null): boolean {
  return !readSwitch("yoloMode", storage);
}

/** The stored font size: "medium" when absent or empty; any other text is kept. */
export function storedFontSize(storage?: KeyValueStorage | null): string {
  return readSetting("fontSize", storage) || "medium";
}

export function isFontSize(value: string): value is FontSize {
  return (FONT_SIZES as readonly string[]).includes(value);
}

export function applyFontSizeClass(size: string, root: HTMLElement = document.documentElement): void {
  root.classList.remove(...FONT_CLASSES);
  root.classList.add(`font-size-${size}`);
}

/**
 * The root classes of the display settings: font size, flat view and task box.
 * Returns whether the flat view is on.
 */
export function applyRootSettings(
  storage: KeyValueStorage | null = pageStorage(),
  root: HTMLElement = document.documentElement,
): boolean {
  applyFontSizeClass(storedFontSize(storage), root);
  const flatView = readSwitch("flatView", storage);
  if (flatView) root.classList.add(FLAT_VIEW_CLASS);
  if (readSwitch("hideTaskBox", storage)) root.classList.add(HIDE_TASK_BOX_CLASS);
  return flatView;
}

export interface LoadedDisplaySettings {
  /** The grouped view for this page load (off while the flat view is on). */
  groupByList: boolean;
  showEmptyLists: boolean;
  flatView: boolean;
}

function switchDefaultOn(key: string, storage: KeyValueStorage | null): boolean {
  const value = readSetting(key, storage);
  if (value === null) {
    writeSetting(key, "true", storage);
    return true;
  }
  return value === "true";
}

/**
 * What the task page does with the display settings when it loads: root
 * classes, and the grouped and empty-list switches stored as "true" the first
 * time. The flat view turns the grouped view off for this load only.
 */
export function applyDisplaySettingsAtLoad(
  storage: KeyValueStorage | null = pageStorage(),
  root: HTMLElement = document.documentElement,
): LoadedDisplaySettings {
  const grouped = switchDefaultOn("groupByList", storage);
  const showEmptyLists = switchDefaultOn("showEmptyLists", storage);
  const flatView = applyRootSettings(storage, root);
  return { groupByList: grouped && !flatView, showEmptyLists, flatView };
}

/** Keeps the root's flat-view class in step with `flatViewChanged`; returns the remover. */
export function listenFlatViewChanged(root: HTMLElement = document.documentElement): () => void {
  const onChange = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (detail === true) root.classList.add(FLAT_VIEW_CLASS);
    else if (detail === false) root.classList.remove(FLAT_VIEW_CLASS);
  };
  window.addEventListener(FLAT_VIEW_CHANGED, onChange);
  return () => window.removeEventListener(FLAT_VIEW_CHANGED, onChange);
}
