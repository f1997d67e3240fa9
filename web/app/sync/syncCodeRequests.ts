// The two service calls behind the sync code dialog's buttons.
import type { Logger } from "@/app/tasks/types";
import { interpretCreateReply, interpretLinkReply, type CodeOutcome, type RpcResult } from "./syncCodeReplies";

export interface SyncCodeRequestDeps {
  rpc(fn: string, args: Record<string, unknown>): PromiseLike<RpcResult>;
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

async function call(deps: SyncCodeRequestDeps, fn: string, args: Record<string, unknown>): Promise<RpcResult> {
  try {
    const result = await deps.rpc(fn, args);
    return { data: result?.data ?? null, error: result?.error ?? null };
  } catch (error) {
    // A thrown failure reads as an error reply without data.
    return { data: null, error: { message: error instanceof Error ? error.message : String(error) } };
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
