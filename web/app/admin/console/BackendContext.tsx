"use client";
import * as React from "react";
import { defaultAdminBackend, type AdminBackend } from "./backend";

const BackendContext = React.createContext<AdminBackend | null>(null);

/** Tests hand the console a fake backend; pages use the hosted database's. */
export function AdminBackendProvider({ backend, children }: { backend: AdminBackend; children: React.ReactNode }) {
  return <BackendContext.Provider value={backend}>{children}</BackendContext.Provider>;
}

export function useAdminBackend(): AdminBackend {
  return React.useContext(BackendContext) ?? defaultAdminBackend();
}
