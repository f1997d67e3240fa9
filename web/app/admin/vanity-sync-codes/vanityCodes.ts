// The vanity page's rules: formatting while typing, the checks before a
// request, and how a reply of the site API is read.
import { getApiUrl } from "@/lib/api";

export const VANITY_ENDPOINT = "/api/admin/vanity-sync-codes";

export const LENGTH_ERROR = "Sync code must be exactly 8 or 16 characters (XXXX-XXXX or XXXX-XXXX-XXXX-XXXX)";
export const CHARACTERS_ERROR = "Sync code must contain only alphanumeric characters (A-Z, 0-9)";
export const SAME_CODE_ERROR = "Old and new sync codes must be different";
export const FAILED_DEFAULT = "Failed to change sync code";
export const SUCCESS_DEFAULT = "Sync code changed successfully";

/** What a field shows for what was typed: upper case, A-Z and 0-9 only, in groups of four, at most 16. */
export function formatSyncCodeInput(typed: string): string {
  const bare = typed.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 16);
  return bare.match(/.{1,4}/g)?.join("-") ?? "";
}

const bareCode = (value: string) => value.replace(/[-\s]/g, "");

function codeError(value: string): string | null {
  const bare = bareCode(value);
  if (bare.length !== 8 && bare.length !== 16) return LENGTH_ERROR;
  if (!/^[A-Z0-9]+$/.test(bare)) return CHARACTERS_ERROR;
  return null;
}

/** The first failed check, the current code before the new one; null when both may be sent. */
export function validateVanityCodes(oldCode: string, newCode: string): string | null {
  return codeError(oldCode) ?? codeError(newCode) ?? (bareCode(oldCode) === bareCode(newCode) ? SAME_CODE_ERROR : null);
}

export interface VanityDetails {
  oldCode: string;
  newCode: string;
  tasksUpdated: number;
  devicesUpdated: number;
}

export type VanityResult = { ok: true; message: string; details: VanityDetails } | { ok: false; error: string };

interface ReplyLike {
  ok: boolean;
  json(): Promise<unknown>;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export async function readVanityReply(reply: ReplyLike): Promise<VanityResult> {
  let body: unknown;
  try {
    body = await reply.json();
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
  const data = typeof body === "object" && body !== null ? (body as Record<string, unknown>) : {};
  if (!reply.ok || data.success !== true) return { ok: false, error: text(data.error) || FAILED_DEFAULT };
  return {
    ok: true,
    message: text(data.message) || SUCCESS_DEFAULT,
    details: {
      oldCode: text(data.old_code),
      newCode: text(data.new_code),
      tasksUpdated: count(data.tasks_updated),
      devicesUpdated: count(data.devices_updated),
    },
  };
}

/** Sends the rename with the admin's access token; a request that fails to go out is a failure too. */
export async function requestVanityRename(
  oldCode: string,
  newCode: string,
  accessToken: string | null,
  fetchImpl: typeof fetch = (input, init) => globalThis.fetch(input, init),
): Promise<VanityResult> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
  try {
    const reply = await fetchImpl(getApiUrl(VANITY_ENDPOINT), { method: "POST", headers, body: JSON.stringify({ oldCode, newCode }) });
    return await readVanityReply(reply);
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
