"use client";
import type { ReactNode } from "react";
import { AdminConsole } from "./console/AdminConsole";

export default function AdminLayout({ children }: { children: ReactNode }) {
  return <AdminConsole>{children}</AdminConsole>;
}
