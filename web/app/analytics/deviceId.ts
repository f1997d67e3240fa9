// The analytics identity: a random id of its own, kept under `device_id`
// (apart from the sync device id).
import type { KeyValueStorage } from "@/app/tasks";

export const ANALYTICS_DEVICE_ID_KEY = "device_id";

function randomId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  // Outside a secure context randomUUID is missing; getRandomValues is not.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function getAnalyticsDeviceId(storage: KeyValueStorage = window.localStorage): string {
  let stored: string | null = null;
  try {
    stored = storage.getItem(ANALYTICS_DEVICE_ID_KEY);
  } catch {
    stored = null;
  }
  if (stored) return stored;
  const id = randomId();
  try {
    storage.setItem(ANALYTICS_DEVICE_ID_KEY, id);
  } catch {
    // A new id next load: only the analytics identity changes.
  }
  return id;
}
