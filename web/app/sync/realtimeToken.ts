// Realtime tokens. A websocket carries no sync-code header, so the realtime
// client presents the code as a short-lived token the database signs
// (create_realtime_token, called with the code in its header). The token is
// a credential for the code: it stays in this holder and the realtime
// client, and never reaches a log line.
import type { Logger } from "@/app/tasks/types";
import type { DbResult } from "./database";
import { redact } from "./redact";

export const REALTIME_TOKEN_PROCEDURE = "create_realtime_token";

/** A token with less time left than this is renewed (the realtime client asks at every heartbeat). */
export const RENEW_BEFORE_MS = 2 * 60_000;

export interface RealtimeTokenDeps {
  /** The token procedure's reply for the code (the client sends the code in its header). */
  fetchToken(): PromiseLike<DbResult<unknown>>;
  now(): number;
  log: Logger;
}

// The lifetime counts from when the reply arrived, so a device clock that is
// off does not make a fresh token look expired.
function tokenReply(data: unknown, now: number): { token: string; expiresAt: number } | null {
  if (typeof data !== "object" || data === null) return null;
  const { token, expires_in: lifetime } = data as Record<string, unknown>;
  if (typeof token !== "string" || token.split(".").length !== 3) return null;
  if (typeof lifetime !== "number" || !Number.isFinite(lifetime) || lifetime <= 0) return null;
  return { token, expiresAt: now + lifetime * 1000 };
}

/** The realtime token of one code: fetched when first asked, renewed when it runs low. */
export class RealtimeTokenHolder {
  private token: string | null = null;
  private expiresAt = 0;
  private inFlight: Promise<string | null> | null = null;

  constructor(private readonly deps: RealtimeTokenDeps) {}

  /** A token with time left; null when none can be had (the realtime service then admits nothing). */
  current(): Promise<string | null> {
    if (this.token && this.expiresAt - this.deps.now() > RENEW_BEFORE_MS) return Promise.resolve(this.token);
    // Callers asking at once share one request.
    this.inFlight ??= this.renew().finally(() => {
      this.inFlight = null;
    });
    return this.inFlight;
  }

  private async renew(): Promise<string | null> {
    try {
      const { data, error } = await this.deps.fetchToken();
      const reply = error ? null : tokenReply(data, this.deps.now());
      if (reply) {
        this.token = reply.token;
        this.expiresAt = reply.expiresAt;
      } else {
        this.deps.log.warn("[Realtime] Could not get a realtime token:", redact(error ?? "malformed reply"));
      }
    } catch (error) {
      this.deps.log.warn("[Realtime] Could not get a realtime token:", redact(error));
    }
    // A renewal that failed leaves the token held, while it lasts.
    return this.token && this.expiresAt > this.deps.now() ? this.token : null;
  }
}

/** What joining a channel needs of a client: the socket's token setter. */
export interface RealtimeAuthClient {
  realtime: { setAuth(): Promise<void> };
}

/**
 * Joins `channel` once the client's socket holds the code's token: a join sent
 * without it is refused. A refused join (an expired token after a sleep, say)
 * renews the token, so the client's next join carries a fresh one. The result
 * stops both: a token that arrives after it joins nothing.
 */
export function joinWithRealtimeToken(
  client: RealtimeAuthClient,
  channel: { subscribe(callback: (status: string, error?: Error) => void): unknown },
  onStatus: (status: string, error?: Error) => void,
  log: Logger,
): () => void {
  let stopped = false;
  const status = (state: string, error?: Error) => {
    onStatus(state, error);
    if (state === "CHANNEL_ERROR" && !stopped) void client.realtime.setAuth().catch(() => undefined);
  };
  void client.realtime
    .setAuth()
    .catch((error) => log.warn("[Realtime] Could not set the realtime token:", redact(error)))
    .then(() => {
      if (!stopped) channel.subscribe(status);
    });
  return () => {
    stopped = true;
  };
}
