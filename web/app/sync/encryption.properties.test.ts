// @vitest-environment node
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { decryptText, decryptWithKey, deriveKey, encryptText, isEncryptedValue } from "./encryption";

// Properties of the encrypted-text form: any text goes through encryption and back
// unchanged, and any stored value, well-formed or not, reads as a text without
// throwing — the value itself when it can't be decrypted, never other text.

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const CODE = "AB12-CD34-EF56-GH78";
const text = fc.oneof(
  fc.string({ unit: "grapheme", minLength: 1, maxLength: 80 }),
  fc.string({ unit: "binary", minLength: 1, maxLength: 80 }).filter((s) => s === new TextDecoder().decode(new TextEncoder().encode(s))),
  fc.string({ minLength: 0, maxLength: 10 }).map((s) => `\ufeff${s}`),
);
const base64 = fc.uint8Array({ minLength: 0, maxLength: 48 }).map((b) => Buffer.from(b).toString("base64"));
const storedValue = fc.oneof(
  fc.string(),
  fc.tuple(base64, base64).map(([a, b]) => `${a}:${b}`),
  fc.tuple(fc.uint8Array({ minLength: 16, maxLength: 16 }), base64).map(([iv, data]) => `${Buffer.from(iv).toString("base64")}:${data}`),
);

describe("encrypted-text properties", () => {
  it("decrypts what it encrypted to the same text, also with a leading byte-order mark", async () => {
    const key = await deriveKey(CODE);
    await fc.assert(
      fc.asyncProperty(text, async (plain) => {
        const stored = await encryptText(plain, CODE);
        expect(stored).not.toBeNull();
        expect(isEncryptedValue(stored)).toBe(true);
        expect(await decryptWithKey(stored!, key)).toBe(plain);
      }),
      { numRuns: 150 },
    );
  });

  it("reads any stored value without throwing, as itself unless it decrypts", async () => {
    const key = await deriveKey(CODE);
    await fc.assert(
      fc.asyncProperty(storedValue, async (value) => {
        const withCode = await decryptText(value, CODE);
        const withKey = await decryptWithKey(value, key);
        expect(withCode).toBe(withKey);
        if (!isEncryptedValue(value)) expect(withCode).toBe(value);
      }),
      { numRuns: 300 },
    );
  });

  it("never reads a text under another code's key", async () => {
    const other = await deriveKey("ZZ99-YY88-XX77-WW66");
    await fc.assert(
      fc.asyncProperty(text, async (plain) => {
        const stored = (await encryptText(plain, CODE))!;
        const read = await decryptWithKey(stored, other);
        expect(read).toBe(stored);
      }),
      { numRuns: 100 },
    );
  });
});
