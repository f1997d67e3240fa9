// What the service's replies to creating and linking a code mean for the
// sync code dialog: the text to show, a lock, or the code to adopt. Pure, so
// every reply case can be checked in a table.

export interface RpcError {
  message?: string;
}

export interface RpcResult {
  data: unknown;
  error: RpcError | null;
  /** No answer came from the service at all (the network, or a request that got nowhere). */
  unreachable?: boolean;
}

export type CodeOutcome =
  /** A rate limit with a time: both buttons stay disabled until `until`. */
  | { kind: "locked"; until: Date; text: string }
  /** Nothing adopted; `clearLock` false keeps a running lock as it is. */
  | { kind: "failed"; text: string; clearLock: boolean }
  /** The service gave (or confirmed) the code; `warning` is the blocking alert's text. */
  | { kind: "adopted"; code: string; warning: string | null; fromBoolean: boolean }
  /** The service could not be reached: nothing was asked, nothing counted. */
  | { kind: "unreachable" };

export const INVALID_RESPONSE = "Invalid response from server";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function count(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

function lockTime(value: unknown): Date | null {
  if (typeof value !== "string" && typeof value !== "number") return null;
  const time = new Date(value);
  return Number.isFinite(time.getTime()) ? time : null;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "3:05 PM": local time, hour without a leading zero, 12-hour clock. */
export function formatLockTime(time: Date): string {
  const hours = time.getHours();
  return `${hours % 12 === 0 ? 12 : hours % 12}:${two(time.getMinutes())} ${hours < 12 ? "AM" : "PM"}`;
}

/** "4:07" for the time left, or null once the lock has passed. */
export function formatCountdown(until: Date, now: number): string | null {
  const left = until.getTime() - now;
  if (!(left > 0)) return null;
  const seconds = Math.floor(left / 1000);
  return `${Math.floor(seconds / 60)}:${two(seconds % 60)}`;
}

function mentionsRateLimit(message: string | undefined): boolean {
  return !!message && (message.includes("rate_limit_exceeded") || message.includes("blocked_until"));
}

/** An error reply goes on as a reply only when it is a rate limit that came with data. */
function replyData(result: RpcResult): { data: unknown } | { failure: string | null } {
  if (result.error) {
    const message = typeof result.error.message === "string" ? result.error.message : undefined;
    if (mentionsRateLimit(message) && result.data !== null && result.data !== undefined) return { data: result.data };
    return { failure: message || null };
  }
  return { data: result.data };
}

const RATE_HEADING = "⛔ Rate Limit Exceeded";

/** `create_sync_code`'s reply. */
export function interpretCreateReply(result: RpcResult): CodeOutcome {
  if (result.unreachable) return { kind: "unreachable" };
  const reply = replyData(result);
  if ("failure" in reply) return { kind: "failed", text: reply.failure ?? "Failed to create sync code", clearLock: false };
  const data = reply.data;
  if (!isRecord(data)) return { kind: "failed", text: INVALID_RESPONSE, clearLock: false };
  if (data.success === false && data.error === "rate_limit_exceeded") {
    const message = text(data.message_en) ?? text(data.message) ?? "Too many codes created";
    const until = lockTime(data.blocked_until);
    if (!until) return { kind: "failed", text: message, clearLock: true };
    return { kind: "locked", until, text: `${RATE_HEADING}\n\nLocked until ${formatLockTime(until)}\n\n${message}` };
  }
  if (data.success === false) {
    return { kind: "failed", text: text(data.message_en) ?? text(data.message) ?? "Error creating sync code", clearLock: true };
  }
  const code = text(data.sync_code);
  if (!code) return { kind: "failed", text: "Failed to retrieve new sync code", clearLock: true };
  const warning = text(data.warning) && text(data.warning_message_en) ? `Warning\n\n${data.warning_message_en}` : null;
  return { kind: "adopted", code, warning, fromBoolean: false };
}

function remainingLine(data: Record<string, unknown>): string {
  return `Remaining attempts: ${count(data.attempts_remaining_hour)}/hour, ${count(data.attempts_remaining_day)}/day`;
}

function linkWarning(data: Record<string, unknown>): string | null {
  if (!text(data.warning) || !text(data.warning_message_en)) return null;
  return `Warning\n\n${data.warning_message_en}\n\n${remainingLine(data)}`;
}

/** What the Link tab shows for a typed code that is not 8 or 16 characters. */
export const INVALID_CODE_INPUT = "Please enter a valid sync code (format: XXXX-XXXX-XXXX-XXXX)";

/**
 * `link_device_to_sync_code`'s reply for the grouped code `code`. A warning
 * that comes with a refused code is the alert shown before the error text.
 */
export function interpretLinkReply(code: string, result: RpcResult): CodeOutcome & { alert?: string | null } {
  if (result.unreachable) return { kind: "unreachable" };
  const reply = replyData(result);
  if ("failure" in reply) {
    return {
      kind: "failed",
      text: reply.failure ?? "Failed to link with code",
      clearLock: !(reply.failure ?? "").includes("rate_limit_exceeded"),
    };
  }
  const data = reply.data;
  if (typeof data === "boolean") {
    return data
      ? { kind: "adopted", code, warning: null, fromBoolean: true }
      : { kind: "failed", text: "Failed to link device to sync code", clearLock: true };
  }
  if (!isRecord(data)) return { kind: "failed", text: INVALID_RESPONSE, clearLock: true };
  if (data.success === false && data.error === "rate_limit_exceeded") {
    const message = text(data.message_en) ?? text(data.message) ?? "Too many sync code attempts";
    const hourly = data.reason === "hourly_limit_exceeded";
    const until = lockTime(data.blocked_until);
    if (!until) return { kind: "failed", text: message, clearLock: true };
    return {
      kind: "locked",
      until,
      text:
        `${RATE_HEADING}\n\n${message}\n\n` +
        `You have exceeded the limit of ${hourly ? "5 attempts per hour" : "50 attempts per day"}.\n\n` +
        `Locked until ${formatLockTime(until)} (${hourly ? "60 minutes" : "24 hours"})`,
    };
  }
  if (data.success === false && data.error === "invalid_sync_code") {
    const message = text(data.message_en) ?? text(data.message) ?? "Invalid sync code";
    return { kind: "failed", text: `${message}\n\n${remainingLine(data)}`, clearLock: true, alert: linkWarning(data) };
  }
  if (data.success !== true) {
    // Only a reply that says so links the device: anything else adopts nothing.
    return { kind: "failed", text: text(data.message_en) ?? text(data.message) ?? "Failed to link with sync code", clearLock: true };
  }
  return { kind: "adopted", code, warning: linkWarning(data), fromBoolean: false };
}
