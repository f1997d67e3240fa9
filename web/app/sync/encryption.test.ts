// @vitest-environment node
import { execFileSync } from "node:child_process";
import { createCipheriv } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ENCRYPTED_PLACEHOLDER,
  decryptText,
  decryptWithKey,
  deriveKey,
  encryptForUpload,
  encryptText,
  isEncryptedValue,
} from "./encryption";

interface Vector {
  sync_code: string;
  key_hex: string;
  iv_hex: string;
  plain_text: string;
  stored: string;
}
const vector: Vector = JSON.parse(readFileSync(join(__dirname, "testdata/encrypted-text-vector.json"), "utf8"));

// Every console line of these tests is collected: none may carry a code.
let logged: string[] = [];
beforeEach(() => {
  logged = [];
  for (const level of ["log", "warn", "error", "info", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      logged.push(args.map(String).join(" "));
    });
  }
});
afterEach(() => {
  for (const line of logged) {
    expect(line).not.toContain(vector.sync_code);
    expect(line).not.toContain("ZZZZ-");
  }
  vi.restoreAllMocks();
});

describe("independent vector", () => {
  it("decrypts the stored vector to its text", async () => {
    expect(await decryptText(vector.stored, vector.sync_code)).toBe(vector.plain_text);
  });

  it("matches OpenSSL's PBKDF2 and its AES-256-CBC decryption of our output", async () => {
    const kdf = execFileSync("openssl", [
      "kdf", "-keylen", "32",
      "-kdfopt", "digest:SHA256",
      "-kdfopt", `pass:${vector.sync_code}`,
      "-kdfopt", "salt:quiet-harbor-pepper-9",
      "-kdfopt", "iter:5000",
      "PBKDF2",
    ]).toString().trim().replace(/:/g, "").toLowerCase();
    expect(kdf).toBe(vector.key_hex);

    const stored = await encryptText(vector.plain_text, vector.sync_code);
    expect(stored).not.toBeNull();
    const [ivB64, dataB64] = stored!.split(":");
    const dir = mkdtempSync(join(tmpdir(), "q7-enc-"));
    try {
      const file = join(dir, "cipher.bin");
      writeFileSync(file, Buffer.from(dataB64, "base64"));
      const plain = execFileSync("openssl", [
        "enc", "-d", "-aes-256-cbc",
        "-K", kdf,
        "-iv", Buffer.from(ivB64, "base64").toString("hex"),
        "-in", file,
      ]);
      expect(plain.toString("utf8")).toBe(vector.plain_text);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("isEncryptedValue", () => {
  const iv16 = "AAECAwQFBgcICQoLDA0ODw==";
  it.each([
    ["null", null, false],
    ["a number", 42, false],
    ["empty text", "", false],
    ["no colon", "plain task text", false],
    ["two colons", `${iv16}:abcd:efgh`, false],
    ["15-byte iv", `${Buffer.alloc(15).toString("base64")}:abcd`, false],
    ["17-byte iv", `${Buffer.alloc(17).toString("base64")}:abcd`, false],
    ["hyphen", `${iv16}:ab-d`, false],
    ["underscore", `${iv16.replace("A", "_")}:abcd`, false],
    ["blank around colon", `${iv16} :abcd`, false],
    ["empty second part", `${iv16}:`, false],
    ["the vector", vector.stored, true],
  ])("%s", (_name, value, expected) => {
    expect(isEncryptedValue(value)).toBe(expected);
  });
});

describe("encrypt and decrypt", () => {
  it.each([["ASCII", "Buy milk"], ["accents and emoji", "Crème brûlée 🍮 für Jürgen"], ["one block exactly", "0123456789abcdef"], ["a leading byte-order mark", "\uFEFFnote"]])(
    "round-trips %s byte for byte, with the expected ciphertext length",
    async (_name, text) => {
      const stored = await encryptText(text, "ABCD-EFGH-2345-WXYZ");
      expect(isEncryptedValue(stored)).toBe(true);
      const len = Buffer.from(stored!.split(":")[1], "base64").length;
      expect(len).toBe(16 * (Math.floor(Buffer.byteLength(text) / 16) + 1));
      expect(await decryptText(stored!, "ABCD-EFGH-2345-WXYZ")).toBe(text);
    },
  );

  it("uses a fresh IV every time", async () => {
    const a = await encryptText("same", vector.sync_code);
    const b = await encryptText("same", vector.sync_code);
    expect(a).not.toBe(b);
    expect(await decryptText(a!, vector.sync_code)).toBe("same");
    expect(await decryptText(b!, vector.sync_code)).toBe("same");
  });

  it("derives one key per trimmed code; case and hyphens matter", async () => {
    expect(await deriveKey(`  ${vector.sync_code}\n`)).toBe(await deriveKey(vector.sync_code));
    const stored = await encryptText("secret", vector.sync_code);
    for (const other of [vector.sync_code.toLowerCase(), vector.sync_code.replace(/-/g, "")]) {
      expect(await decryptText(stored!, other)).toBe(stored);
    }
    expect(await decryptText(stored!, ` ${vector.sync_code} `)).toBe("secret");
  });

  it("returns null for an empty text or code", async () => {
    expect(await encryptText("", vector.sync_code)).toBeNull();
    expect(await encryptText("x", "")).toBeNull();
    expect(await encryptText("x", "   ")).toBeNull();
  });

  it("leaves plain and unreadable values as they are", async () => {
    expect(await decryptText("plain text", vector.sync_code)).toBe("plain text");
    expect(await decryptText(vector.stored, "")).toBe(vector.stored);
    const corrupt = `${vector.stored.split(":")[0]}:AAAA`;
    expect(await decryptText(corrupt, vector.sync_code)).toBe(corrupt);
    expect(logged.some((l) => l.startsWith("Decryption failed:"))).toBe(true);
  });

  it("treats valid padding over bytes that are not UTF-8 as a failure", async () => {
    const key = Buffer.from(vector.key_hex, "hex");
    const iv = Buffer.alloc(16, 7);
    const c = createCipheriv("aes-256-cbc", key, iv);
    const data = Buffer.concat([c.update(Buffer.from([0xff, 0xfe, 0x80, 0x41])), c.final()]);
    const stored = `${iv.toString("base64")}:${data.toString("base64")}`;
    expect(await decryptText(stored, vector.sync_code)).toBe(stored);
    const k = await deriveKey(vector.sync_code);
    expect(await decryptWithKey(stored, k)).toBe(stored);
    expect(logged.some((l) => l.startsWith("Decryption with key failed:"))).toBe(true);
    expect(await decryptWithKey(vector.stored, k)).toBe(vector.plain_text);
  });
});

describe("encryptForUpload fails closed", () => {
  it.each([
    ["no code", "text", null, { kind: "plain", text: "text", encrypted: null }],
    ["empty text", "", vector.sync_code, { kind: "plain", text: "", encrypted: null }],
  ])("%s is written plain", async (_n, text, code, expected) => {
    expect(await encryptForUpload(text, code)).toEqual(expected);
  });

  it("encrypts with a code, placeholder in the plain column", async () => {
    const r = await encryptForUpload("hello", vector.sync_code);
    expect(r.kind).toBe("encrypted");
    if (r.kind !== "encrypted") return;
    expect(r.text).toBe(ENCRYPTED_PLACEHOLDER);
    expect(await decryptText(r.encrypted, vector.sync_code)).toBe("hello");
  });

  it("reports a failure instead of a plain text when web crypto refuses", async () => {
    vi.spyOn(globalThis.crypto.subtle, "encrypt").mockRejectedValue(new Error("refused"));
    expect(await encryptForUpload("hello", "ZZZZ-YYYY-XXXX-WWWW")).toEqual({ kind: "failed" });
    expect(logged).toContain("Encryption failed: refused");
  });
});
