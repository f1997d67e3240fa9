// The device's public address, from the address-echo service.
import { ipEchoUrl } from "./databaseClient";

export const IP_LOOKUP_TIMEOUT_MS = 3000;

/** The `ip` member of the echo's reply; rejects on any failure or after 3 s. */
export async function fetchPublicIp(
  fetcher: typeof fetch = (input, init) => globalThis.fetch(input, init),
  url: string = ipEchoUrl,
  timeoutMs: number = IP_LOOKUP_TIMEOUT_MS,
): Promise<string> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await fetcher(url, { signal: controller.signal, cache: "no-store" });
    if (!response.ok) throw new Error(`address echo answered ${response.status}`);
    const body: unknown = await response.json();
    const ip = typeof body === "object" && body !== null ? (body as Record<string, unknown>).ip : undefined;
    if (typeof ip !== "string" || ip === "") throw new Error("address echo gave no ip");
    return ip;
  } finally {
    clearTimeout(timer);
  }
}
