"use client";
// PLACEHOLDER until the online-mode module provides the real OnlineProvider.
import type { ReactNode } from "react";

export function OnlineProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
