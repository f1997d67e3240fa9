"use client";
// The sync code dialogs, each loaded the first time it opens: a device that
// has a code seldom opens any of them.
import { loadedOnFirstOpen } from "@/app/components/loadedOnFirstOpen";

export const SyncCodeDialog = loadedOnFirstOpen(() => import("./SyncCodeDialog").then((m) => m.SyncCodeDialog));
export const SyncActivatedDialog = loadedOnFirstOpen(() =>
  import("./ActivationDialogs").then((m) => m.SyncActivatedDialog),
);
export const CopiedDialog = loadedOnFirstOpen(() => import("./ActivationDialogs").then((m) => m.CopiedDialog));
export const DisconnectSyncDialog = loadedOnFirstOpen(() =>
  import("./ActivationDialogs").then((m) => m.DisconnectSyncDialog),
);
export const EmailSyncCodeDialog = loadedOnFirstOpen(() =>
  import("./EmailSyncCodeDialog").then((m) => m.EmailSyncCodeDialog),
);

/** Loads all of them now (tests that open them without waiting). */
export function preloadSyncDialogs(): Promise<unknown> {
  return Promise.all(
    [SyncCodeDialog, SyncActivatedDialog, CopiedDialog, DisconnectSyncDialog, EmailSyncCodeDialog].map((d) => d.preload()),
  );
}
