// The product site's rename of a sync code to a chosen one, for admins. The
// token is verified here and the admin row and live session are checked by
// the database in the same transaction that moves the rows.
import type pg from "pg";
import { asServer } from "./db.ts";
import { fromDatabaseError } from "./errors.ts";
import { verifyJwt } from "./jwt.ts";
import { logError } from "./log.ts";
import { keyFor } from "./rename.ts";
import type { ApiReply } from "./tables.ts";

const LENGTH_MESSAGE = "Sync code must be exactly 8 or 16 characters (XXXX-XXXX or XXXX-XXXX-XXXX-XXXX)";
const CHARACTERS_MESSAGE = "Sync code must contain only alphanumeric characters (A-Z, 0-9)";

/**
 * A code as typed, in its stored form (groups of four), or the reason it is
 * refused. A new code holds capitals and digits only, as generated codes do,
 * so a code typed in lower case on a device has one reading.
 */
export function normalizeCode(value: unknown, use: "existing" | "new"): { code: string } | { error: string } {
  const bare = typeof value === "string" ? value.replace(/[-\s]/g, "") : "";
  if (bare.length !== 8 && bare.length !== 16) return { error: LENGTH_MESSAGE };
  if (!(use === "new" ? /^[A-Z0-9]+$/ : /^[A-Za-z0-9]+$/).test(bare)) return { error: CHARACTERS_MESSAGE };
  return { code: bare.match(/.{4}/g)!.join("-") };
}

function reply(status: number, value: Record<string, unknown>): ApiReply {
  return { status, body: JSON.stringify(value) };
}

export async function renameSyncCode(
  pool: pg.Pool,
  secret: string,
  authorization: string | undefined,
  body: Record<string, unknown>,
): Promise<ApiReply> {
  const token = /^Bearer\s+(.+)$/i.exec(authorization ?? "")?.[1];
  let user: string;
  let session: string;
  try {
    const claims = verifyJwt(token ?? "", secret);
    if (claims.role !== "authenticated" || typeof claims.sub !== "string" || typeof claims.session_id !== "string") throw new Error();
    user = claims.sub;
    session = claims.session_id;
  } catch {
    return reply(401, { success: false, error: "Not signed in" });
  }
  const oldCode = normalizeCode(body.oldCode, "existing");
  if ("error" in oldCode) return reply(400, { success: false, error: oldCode.error });
  const newCode = normalizeCode(body.newCode, "new");
  if ("error" in newCode) return reply(400, { success: false, error: newCode.error });
  try {
    const result = await asServer(pool, (c) =>
      c.query<{ result: Record<string, unknown> }>(
        "SELECT q7_private.rename_sync_code($1::uuid, $2::uuid, $3, $4, $5, $6) AS result",
        [user, session, oldCode.code, newCode.code, keyFor(oldCode.code), keyFor(newCode.code)],
      ),
    );
    const out = result.rows[0].result;
    return reply(out.success === true ? 200 : 400, out);
  } catch (e) {
    const err = fromDatabaseError(e, "authenticated");
    if (err.code === "42501") return reply(403, { success: false, error: "Admin rights required" });
    if (err.code === "22P02") return reply(401, { success: false, error: "Not signed in" }); // claims that are not ids
    if (err.status === 503) return reply(503, { success: false, error: err.message });
    logError(`vanity rename failed: ${err.code}`);
    return reply(500, { success: false, error: "Renaming failed" });
  }
}
