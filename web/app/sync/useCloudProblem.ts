"use client";
// Why the user's cloud can't be used, as the shell reports it (now or later).
import { useSyncExternalStore } from "react";
import { cloudProblem, onCloudProblem } from "@/lib/cloudSettings";

export function useCloudProblem(): string | null {
  return useSyncExternalStore(onCloudProblem, cloudProblem, () => null);
}
