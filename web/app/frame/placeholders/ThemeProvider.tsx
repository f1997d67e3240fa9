"use client";
// STAND-IN until web/app/providers/ThemeProvider.tsx lands.
import type { ReactNode } from "react";

export function ThemeProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
