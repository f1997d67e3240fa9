// Whether a failure is the network's own (no answer came), as Chromium,
// WebKit, the offline guard and the request time-out report it, rather than
// an answer of the service.
import { isStalledRequest } from "./requestTimeout";

export function isNetworkFailure(error: unknown, browserOnline: boolean): boolean {
  if (!browserOnline) return true;
  if (error instanceof TypeError) return true;
  const record = typeof error === "object" && error !== null ? (error as Record<string, unknown>) : {};
  if (record.name === "OfflineError" || record.status === 0) return true;
  const message = `${String(record.name ?? "")} ${String(record.message ?? (typeof error === "string" ? error : ""))}`;
  return /fetch|network|load failed|offlineerror|typeerror/i.test(message);
}

/** No answer from the service at all: the network failed, or the request got nowhere. */
export function isUnreachable(error: unknown, browserOnline: boolean): boolean {
  return isNetworkFailure(error, browserOnline) || isStalledRequest(error);
}
