// The texts of a sync code are encrypted under a key derived from the code
// itself, so renaming a code also re-encrypts them under the new code, in
// the same transaction; otherwise every device would lose its texts.
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from "node:crypto";
import type { PoolClient } from "pg";

const SALT = "quiet-harbor-pepper-9";
const ITERATIONS = 5000;
const FORM = /^[A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$/;

export function keyFor(code: string): Buffer {
  return pbkdf2Sync(Buffer.from(code.trim(), "utf8"), Buffer.from(SALT, "utf8"), ITERATIONS, 32, "sha256");
}

export function decryptStored(value: string, key: Buffer): string | null {
  if (!FORM.test(value)) return null;
  const [ivText, dataText] = value.split(":");
  const iv = Buffer.from(ivText, "base64");
  if (iv.length !== 16) return null;
  try {
    const d = createDecipheriv("aes-256-cbc", key, iv);
    const plain = Buffer.concat([d.update(Buffer.from(dataText, "base64")), d.final()]);
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(plain);
  } catch {
    return null;
  }
}

export function encryptPlain(text: string, key: Buffer, iv: Buffer = randomBytes(16)): string {
  const c = createCipheriv("aes-256-cbc", key, iv);
  const data = Buffer.concat([c.update(Buffer.from(text, "utf8")), c.final()]);
  return `${iv.toString("base64")}:${data.toString("base64")}`;
}

export async function reencryptRenamedCode(c: PoolClient, oldCode: string, newCode: string): Promise<void> {
  const oldKey = keyFor(oldCode);
  const newKey = keyFor(newCode);
  await c.query("SELECT set_config('request.headers', $1, true)", [JSON.stringify({ "x-sync-code": newCode })]);
  const targets: [string, string, string][] = [
    ["Q7_tasks", "id", "text_encrypted"],
    ["Q7_task_lists", "id", "name_encrypted"],
  ];
  for (const [table, idCol, col] of targets) {
    const rows = await c.query<{ id: string; value: string }>(
      `SELECT "${idCol}"::text AS id, "${col}" AS value FROM public."${table}" WHERE sync_code = $1 AND "${col}" IS NOT NULL`,
      [newCode],
    );
    for (const row of rows.rows) {
      const plain = decryptStored(row.value, oldKey);
      if (plain === null) continue; // not readable under the old code either; left as it was
      await c.query(`UPDATE public."${table}" SET "${col}" = $1 WHERE "${idCol}"::text = $2`, [
        encryptPlain(plain, newKey),
        row.id,
      ]);
    }
  }
}
