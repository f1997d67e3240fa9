// The texts of a sync code are encrypted under a key derived from the code
// itself, so renaming a code re-encrypts them under the new code's key (the
// database does that in the rename's transaction with the keys made here).
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from "node:crypto";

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
