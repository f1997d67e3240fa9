export interface Task {
  id: string;
  text: string;
  createdAt: number;
  updatedAt: number;
  textUpdatedAt: number;
  deletedAt?: number;
  isPinned: boolean;
  pinOrder?: number;
  /** When the pin was last set or cleared (epoch ms); older records have none. */
  pinUpdatedAt?: number;
  sort_order: number;
  list_id?: string | null;
  /** When the task last moved to another list (epoch ms); older records have none. */
  listUpdatedAt?: number;
  isDirty: boolean;
  lastSyncedAt?: number;
  [extra: string]: unknown;
}

export interface TaskList {
  id: string;
  sync_code: string;
  name: string;
  name_encrypted?: string | null;
  color: string;
  position: number;
  is_default: boolean;
  deleted: boolean;
  created_at: string;
  updated_at: string;
  isDirty?: boolean;
  [extra: string]: unknown;
}

/** What the plain text column holds while its encrypted twin holds the value. */
export const ENCRYPTED_PLACEHOLDER = "[ENCRYPTED]";
export const NIL_UUID = "00000000-0000-0000-0000-000000000000";
export const MAX_LIST_NAME = 24;

export interface Logger {
  log: (...args: unknown[]) => void;
  warn: (...args: unknown[]) => void;
  error: (...args: unknown[]) => void;
}
