// The sync code's shared text form and the local data tied to a code.
// Every device must hold the exact same text (rows and the key depend on it),
// so codes are stored and sent in groups of four joined by hyphens. Codes the
// service makes, and vanity codes, hold only capitals and digits: a typed code
// of ASCII letters and digits alone is read in capitals; any other text keeps
// its case as typed (its capitals could be read more than one way).
import { TAB_REMOVALS_PREFIX } from "@/app/tasks/tabMerge";
import type { Logger } from "@/app/tasks/types";

const SEPARATORS = /[\s-]+/g;

/** Groups of four joined by "-"; "" for no code; the input itself when only separators are left. */
export function formatSyncCode(code: string | null | undefined): string {
  if (!code) return "";
  const bare = code.replace(SEPARATORS, "");
  if (!bare) return code;
  return (bare.match(/.{1,4}/gu) ?? [bare]).join("-");
}

export interface ParsedSyncCode {
  code: string;
  length: 8 | 16;
}

const GENERATED_FORM = /^[A-Za-z0-9]+$/;

/** A typed or pasted code: accepted with 8 or 16 characters once blanks and hyphens are gone. */
export function parseSyncCodeInput(text: string | null | undefined): ParsedSyncCode | null {
  const typed = (text ?? "").trim().replace(SEPARATORS, "");
  const bare = GENERATED_FORM.test(typed) ? typed.toUpperCase() : typed;
  const length = [...bare].length;
  if (length !== 8 && length !== 16) return null;
  return { code: formatSyncCode(bare), length };
}

/** Longest text the code field takes ("XXXX-XXXX-XXXX-XXXX"). */
export const SYNC_CODE_INPUT_MAX = 19;

export const SYNC_CODE_KEY = "syncCode";
export const MANUALLY_DISCONNECTED_KEY = "manuallyDisconnected";

type ClearableStorage = Pick<Storage, "removeItem" | "key" | "length">;

function defaultStorage(): ClearableStorage | null {
  return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
}

/**
 * Removes this device's task and list data and the stored code. The device
 * id, online mode, disconnect flag, settings and reminders stay.
 */
export function clearAllLocalStorageData(
  code: string | null | undefined,
  storage: ClearableStorage | null = defaultStorage(),
  log: Logger = console,
): void {
  try {
    if (!storage) throw new Error("local storage is not available");
    // The owed row writes go with the data: entries of an old code must never be sent under a new one.
    const fixed = [
      SYNC_CODE_KEY,
      "dirtyTasksMetadata",
      "deletedTasksCache",
      "tasks",
      "taskLists",
      "pendingTaskDeletions",
      "pendingListDeletions",
      "pendingCompletion",
    ];
    if (code) fixed.push(`tasks_${code}`, `taskLists_${code}`);
    for (const key of fixed) storage.removeItem(key);
    // Collect first: removing while walking shifts the indexes.
    const prefixed: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null && ["tasks_", "taskLists_", TAB_REMOVALS_PREFIX].some((prefix) => key.startsWith(prefix))) {
        prefixed.push(key);
      }
    }
    for (const key of prefixed) storage.removeItem(key);
    log.log("✅ localStorage cleared successfully");
  } catch (error) {
    log.error("[LocalStorage] Failed to clear data:", error instanceof Error ? error.message : error);
  }
}
