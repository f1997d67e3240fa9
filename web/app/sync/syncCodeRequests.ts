// The two service calls behind the sync code dialog's buttons.
import type { Logger } from "@/app/tasks/types";
import { isUnreachable } from "./networkFailure";
import { interpretCreateReply, interpretLinkReply, type CodeOutcome, type RpcResult } from "./syncCodeReplies";

export interface SyncCodeRequestDeps {
  rpc(fn: string, args: Record<string, unknown>): PromiseLike<RpcResult & { status?: number }>;
  /** The device's public address; rejects when it cannot be had (3 s at most). */
  fetchPublicIp(): Promise<string>;
  getDeviceId(): string;
  /** The web view's own user-agent text. */
  browserUserAgent(): string;
  log: Logger;
}

export function syncUserAgent(browserUserAgent: string): string {
  return `Q7-Tasks/windows/${browserUserAgent}`;
}

async function publicIp(deps: SyncCodeRequestDeps, tag: string): Promise<string | null> {
  try {
    return await deps.fetchPublicIp();
  } catch (error) {
    deps.log.warn(`[${tag}] Failed to fetch IP address:`, error instanceof Error ? error.message : String(error));
    return null;
  }
}

const browserOnline = () => typeof navigator === "undefined" || navigator.onLine !== false;

// The client answers a request that never reached the service with status 0.
async function call(deps: SyncCodeRequestDeps, fn: string, args: Record<string, unknown>): Promise<RpcResult> {
  try {
    const result = await deps.rpc(fn, args);
    const error = result?.error ?? null;
    if (error && (result?.status === 0 || isUnreachable(error, browserOnline()))) {
      deps.log.warn(`[SYNC] ${fn}: the sync service could not be reached:`, error.message ?? "");
      return { data: null, error, unreachable: true };
    }
    return { data: result?.data ?? null, error };
  } catch (error) {
    // A thrown failure reads as an error reply without data; its text is an
    // exception's, for the log only (the dialog shows its own words).
    const message = error instanceof Error ? error.message : String(error);
    if (isUnreachable(error, browserOnline())) {
      deps.log.warn(`[SYNC] ${fn}: the sync service could not be reached:`, message);
      return { data: null, error: { message }, unreachable: true };
    }
    deps.log.error(`[SYNC] ${fn} failed:`, message);
    return { data: null, error: {} };
  }
}

export async function requestNewSyncCode(deps: SyncCodeRequestDeps): Promise<CodeOutcome> {
  const ip = await publicIp(deps, "CREATE_SYNC");
  const result = await call(deps, "create_sync_code", {
    p_device_id: deps.getDeviceId(),
    p_ip_address: ip,
    p_user_agent: syncUserAgent(deps.browserUserAgent()),
  });
  return interpretCreateReply(result);
}

/** `code` is the grouped form from `parseSyncCodeInput`. */
export async function requestLink(code: string, deps: SyncCodeRequestDeps): Promise<ReturnType<typeof interpretLinkReply>> {
  const ip = await publicIp(deps, "LINK_SYNC");
  const result = await call(deps, "link_device_to_sync_code", {
    p_sync_code: code,
    p_device_id: deps.getDeviceId(),
    p_ip_address: ip,
    p_user_agent: syncUserAgent(deps.browserUserAgent()),
  });
  return interpretLinkReply(code, result);
}
