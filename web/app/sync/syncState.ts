// The task page's sync state: `syncStatus`, `lastSyncTime`, `isDecrypting`,
// readable from React (useSyncState) and from the sync code.
import { useSyncExternalStore } from "react";
import { Observable } from "@/lib/observable";

export type SyncStatus = "idle" | "syncing" | "error";

export interface SyncStateValue {
  syncStatus: SyncStatus;
  lastSyncTime: Date | null;
  isDecrypting: boolean;
}

export class SyncState {
  private readonly value = new Observable<SyncStateValue>({ syncStatus: "idle", lastSyncTime: null, isDecrypting: false });
  get = (): SyncStateValue => this.value.get();
  subscribe = (listener: () => void) => this.value.subscribe(listener);
  get syncStatus(): SyncStatus {
    return this.value.get().syncStatus;
  }
  private patch(patch: Partial<SyncStateValue>): void {
    const current = this.value.get();
    if (Object.entries(patch).every(([key, v]) => Object.is(current[key as keyof SyncStateValue], v))) return;
    this.value.set({ ...current, ...patch });
  }
  setSyncStatus(syncStatus: SyncStatus): void {
    this.patch({ syncStatus });
  }
  /** "error" back to "idle" (connection restored); other states stay. */
  clearError(): void {
    if (this.syncStatus === "error") this.setSyncStatus("idle");
  }
  setLastSyncTime(time: Date): void {
    this.patch({ lastSyncTime: time });
  }
  setDecrypting(isDecrypting: boolean): void {
    this.patch({ isDecrypting });
  }
}

let pageState: SyncState | null = null;

/** The page's one sync state. */
export function syncState(): SyncState {
  if (!pageState) pageState = new SyncState();
  return pageState;
}

const SERVER_STATE: SyncStateValue = { syncStatus: "idle", lastSyncTime: null, isDecrypting: false };

export function useSyncState(state: SyncState = syncState()): SyncStateValue {
  return useSyncExternalStore(state.subscribe, state.get, () => SERVER_STATE);
}
