// End-to-end encryption of task texts and list names under a key derived
// from the sync code (PBKDF2-SHA256, AES-256-CBC, web crypto). Log lines
// name the failure only, never the code or a key.

export const ENCRYPTED_PLACEHOLDER = "[ENCRYPTED]";

const SALT = "quiet-harbor-pepper-9";
const ITERATIONS = 5000;
const BASE64_PART = /^[A-Za-z0-9+/]+=*$/;

// Trimmed sync code -> key; lives as long as the page.
const keyCache = new Map<string, Promise<CryptoKey>>();

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error("Web crypto is not available");
  return s;
}

function messageOf(e: unknown): string {
  return e instanceof Error && e.message ? e.message : "Unknown error";
}

function toBase64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(s);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export function deriveKey(syncCode: string): Promise<CryptoKey> {
  const code = syncCode.trim();
  const cached = keyCache.get(code);
  if (cached) return cached;
  const derived = (async () => {
    const s = subtle();
    const material = await s.importKey("raw", new TextEncoder().encode(code), "PBKDF2", false, [
      "deriveBits",
      "deriveKey",
    ]);
    return s.deriveKey(
      { name: "PBKDF2", salt: new TextEncoder().encode(SALT), iterations: ITERATIONS, hash: "SHA-256" },
      material,
      { name: "AES-CBC", length: 256 },
      false,
      ["encrypt", "decrypt"],
    );
  })();
  keyCache.set(code, derived);
  // A failed derivation is not remembered, so a later call may succeed.
  derived.catch(() => {
    if (keyCache.get(code) === derived) keyCache.delete(code);
  });
  return derived;
}

export function isEncryptedValue(value: unknown): boolean {
  if (typeof value !== "string" || value === "") return false;
  const parts = value.split(":");
  if (parts.length !== 2 || !parts.every((p) => BASE64_PART.test(p))) return false;
  try {
    return fromBase64(parts[0]).length === 16;
  } catch {
    return false;
  }
}

export async function encryptText(text: string, syncCode: string): Promise<string | null> {
  if (!text || !syncCode || !syncCode.trim()) return null;
  try {
    const key = await deriveKey(syncCode);
    const iv = new Uint8Array(16);
    globalThis.crypto.getRandomValues(iv);
    const data = await subtle().encrypt({ name: "AES-CBC", iv }, key, new TextEncoder().encode(text));
    return `${toBase64(iv)}:${toBase64(new Uint8Array(data))}`;
  } catch (e) {
    console.error("Encryption failed:", messageOf(e));
    return null;
  }
}

async function decryptStrict(value: string, key: CryptoKey): Promise<string> {
  const [ivText, dataText] = value.split(":");
  const plain = await subtle().decrypt({ name: "AES-CBC", iv: fromBase64(ivText) }, key, fromBase64(dataText));
  // Strict: bytes that are not UTF-8 (a wrong key that passed the padding check) are a failure.
  return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(plain);
}

export async function decryptText(value: string, syncCode: string): Promise<string> {
  if (!isEncryptedValue(value)) return value;
  if (!syncCode || !syncCode.trim()) return value;
  try {
    return await decryptStrict(value, await deriveKey(syncCode));
  } catch (e) {
    console.error("Decryption failed:", messageOf(e));
    return value;
  }
}

export async function decryptWithKey(value: string, key: CryptoKey): Promise<string> {
  if (!isEncryptedValue(value)) return value;
  try {
    return await decryptStrict(value, key);
  } catch (e) {
    console.error("Decryption with key failed:", messageOf(e));
    return value;
  }
}

// What an upload writes for one text. Encryption fails closed: with a sync
// code and a text that cannot be encrypted the result is "failed", and the
// caller uploads nothing of it and keeps the change local and dirty.
export type UploadText =
  | { kind: "plain"; text: string; encrypted: null }
  | { kind: "encrypted"; text: typeof ENCRYPTED_PLACEHOLDER; encrypted: string }
  | { kind: "failed" };

export async function encryptForUpload(text: string, syncCode: string | null | undefined): Promise<UploadText> {
  if (!syncCode || !syncCode.trim() || !text) return { kind: "plain", text, encrypted: null };
  const encrypted = await encryptText(text, syncCode);
  if (encrypted === null) return { kind: "failed" };
  return { kind: "encrypted", text: ENCRYPTED_PLACEHOLDER, encrypted };
}
