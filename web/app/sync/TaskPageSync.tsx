"use client";
// The task page's sync code side, over the page's sync services: the
// dialogs with what they do to the page, and the header's sync button.
import * as React from "react";
import { useOnline } from "./online";
import { getPageServices, syncTasks } from "./pageServices";
import { PageSyncDialogs } from "./PageSyncDialogs";
import { SyncButtonMenu } from "./SyncButtonMenu";
import { clearSyncCode } from "./syncCode";
import { openDisconnectSyncDialog, openSyncCodeDialog } from "./SyncDialogs";
import { SyncDialogServicesProvider, type SyncAnalytics, type SyncDialogServices } from "./syncDialogServices";
import { useSyncState } from "./syncState";
import { useCurrentSyncCode } from "./useCurrentSyncCode";
import { trackOfflineModeOnce, trackUserEvent } from "./userEvents";
import { useCloudProblem } from "./useCloudProblem";

export { useCurrentSyncCode };

function useDialogServices(analytics?: SyncAnalytics): Partial<SyncDialogServices> {
  return React.useMemo(() => {
    const { env } = getPageServices();
    return {
      rpc: (fn, args) => env.dbFor(null).rpc(fn, args) as unknown as PromiseLike<{ data: unknown; error: { message?: string } | null }>,
      fetchPublicIp: () => env.fetchPublicIp(),
      browserUserAgent: () => env.userAgent(),
      trackUserEvent: (code, type) => void trackUserEvent(code, type, env.getDeviceId(), undefined, null, env.log),
      log: env.log,
      ...(analytics ? { analytics } : {}),
    };
  }, [analytics]);
}

/** The dialogs of the task page, with the services they call. */
export function TaskPageSync({
  children,
  pushSettings,
  analytics,
}: {
  children?: React.ReactNode;
  pushSettings?: (code: string) => Promise<unknown>;
  /** Where the dialogs' product events go (none by default). */
  analytics?: SyncAnalytics;
}) {
  const services = useDialogServices(analytics);
  const code = useCurrentSyncCode();
  const { store, env } = getPageServices();
  return (
    <SyncDialogServicesProvider services={services}>
      {children}
      <PageSyncDialogs
        store={store}
        currentSyncCode={code}
        deviceId={env.getDeviceId()}
        adoptSyncCode={(next) => env.adoptSyncCode(next)}
        clearSyncCode={() => clearSyncCode(env.storage)}
        deviceProof={() => ({ p_device_secret: env.getDeviceSecret() })}
        pushSettings={pushSettings}
        trackOfflineModeOnce={(c, device) => trackOfflineModeOnce(c, device, null, env.log)}
        log={env.log}
      />
    </SyncDialogServicesProvider>
  );
}

/** The header's sync button; only while a code is set. */
export function HeaderSyncButton() {
  const code = useCurrentSyncCode();
  const { syncStatus, lastSyncTime } = useSyncState();
  const { isOnline } = useOnline();
  const cloudProblem = useCloudProblem();
  if (!code) return null;
  return (
    <SyncButtonMenu
      currentSyncCode={code}
      syncStatus={syncStatus}
      cloudProblem={cloudProblem}
      lastSyncTime={lastSyncTime}
      isOnline={isOnline}
      onSyncClick={() => void syncTasks(true)}
      onDisconnect={openDisconnectSyncDialog}
      onOpenSyncDialog={openSyncCodeDialog}
    />
  );
}

