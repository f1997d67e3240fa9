"use client";
import { useSyncExternalStore } from "react";
import { getCurrentSyncCode, onSyncCodeChange } from "./syncCode";

/** The page's current sync code, following every change (a new, linked or dropped code). */
export function useCurrentSyncCode(): string | null {
  return useSyncExternalStore(onSyncCodeChange, getCurrentSyncCode, () => null);
}
