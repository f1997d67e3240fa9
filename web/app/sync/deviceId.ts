// This installation's device id and its private recovery secret. The id
// goes into rows (anyone holding a code sees it); the secret never does:
// the server keeps only its hash, and recovering a code needs it.
import { isDesktopShell } from "@/app/shell/bridge";
import type { KeyValueStorage } from "@/app/tasks/storage";

export const DEVICE_ID_KEY = "deviceId";
export const DEVICE_SECRET_KEY = "deviceSecret";

function localStorageOrNull(): KeyValueStorage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

/** `length` base-36 characters from the platform's random source (unbiased). */
export function randomBase36(length: number): string {
  let out = "";
  const bytes = new Uint8Array(length * 2);
  while (out.length < length) {
    globalThis.crypto.getRandomValues(bytes);
    for (const byte of bytes) if (byte < 252 && out.length < length) out += (byte % 36).toString(36);
  }
  return out;
}

export function devicePlatform(): "windows" | "webapp" {
  return isDesktopShell() ? "windows" : "webapp";
}

// Values made while storage is unusable live for the page load.
let memoryId: string | null = null;
let memorySecret: string | null = null;

function read(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: KeyValueStorage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // kept in memory for this page load
  }
}

export function getDeviceId(
  storage: KeyValueStorage | null = localStorageOrNull(),
  log: Pick<Console, "log"> = console,
): string {
  const stored = read(storage, DEVICE_ID_KEY);
  if (stored && stored.includes("_")) return stored;
  const made = !stored && memoryId === null;
  const id = stored ? `${devicePlatform()}_${stored}` : (memoryId ?? `${devicePlatform()}_${Date.now()}_${randomBase36(9)}`);
  memoryId = id;
  write(storage, DEVICE_ID_KEY, id);
  if (stored) log.log("Upgraded device ID to include platform:", id);
  else if (made) log.log("Created new device ID with platform:", id);
  return id;
}

/** 32 random bytes as hex, made once and kept beside the device id; never sent in rows. */
export function getDeviceSecret(storage: KeyValueStorage | null = localStorageOrNull()): string {
  const stored = read(storage, DEVICE_SECRET_KEY);
  if (stored && /^[0-9a-f]{64}$/.test(stored)) return stored;
  if (!memorySecret) {
    const bytes = new Uint8Array(32);
    globalThis.crypto.getRandomValues(bytes);
    memorySecret = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }
  write(storage, DEVICE_SECRET_KEY, memorySecret);
  return memorySecret;
}

/** For tests: forget what was made in memory. */
export function resetDeviceIdentityForTests(): void {
  memoryId = null;
  memorySecret = null;
}
