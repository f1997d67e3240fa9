import { readFileSync } from "node:fs";
import { isIP } from "node:net";
import type { RealtimeLimits } from "./realtime.ts";

// Settings of the stand-in, all from the environment. The JWT secret has
// no built-in value: scripts/cloud-up passes the development one from
// cloud/local/dev.env, tests make their own.

export interface StandInConfig {
  host: string;
  port: number;
  jwtSecret: string;
  /** PEM certificate chain and key: the stand-in then serves HTTPS and WSS only. */
  tls?: { cert: string; key: string };
  pg: { host: string; port: number; database: string; user: string };
  corsOrigins: string[];
  instanceId?: string; // answered by /health, so scripts know they reached their own instance
  /** Milliseconds every HTTP request waits before it is handled, as over a slow network; 0 in normal runs. */
  latencyMs?: number;
  /** Bounds of realtime's unsent data and sockets; the defaults unless set (tests and benches set them). */
  realtime?: Partial<RealtimeLimits>;
}

/** Q7_CLOUD_LATENCY_MS: a whole number of milliseconds, at most a minute; absent or empty is 0. */
export function latencyFromEnv(value: string | undefined): number {
  const text = (value ?? "").trim();
  if (text === "") return 0;
  if (!/^\d+$/.test(text) || Number(text) > 60_000) {
    throw new Error("Q7_CLOUD_LATENCY_MS must be a whole number of milliseconds from 0 to 60000");
  }
  return Number(text);
}

/**
 * Q7_CLOUD_LISTEN: "address:port" ("[v6 address]:port" for IPv6); absent or
 * empty is loopback on Q7_CLOUD_PORT (default 54321; 0 picks a free port).
 */
export function listenFromEnv(value: string | undefined, loopbackPort?: string): { host: string; port: number } {
  const text = (value ?? "").trim() || `127.0.0.1:${loopbackPort?.trim() || 54321}`;
  const match = /^(?:\[([^\]]+)\]|([^:\[\]]+)):(\d{1,5})$/.exec(text);
  const host = match?.[1] ?? match?.[2] ?? "";
  const port = Number(match?.[3]);
  if (!match || isIP(host) === 0 || port > 65535 || (match[1] !== undefined && isIP(host) !== 6)) {
    throw new Error(`Q7_CLOUD_LISTEN must be an IP address and a port, such as 127.0.0.1:54321 or [::1]:54321; got "${text}"`);
  }
  return { host, port };
}

export function isLoopback(host: string): boolean {
  return /^127\./.test(host) || host === "::1" || /^::ffff:127\./i.test(host);
}

/**
 * Beyond loopback the stand-in speaks TLS only: the sync code, which is also
 * the key of the texts, travels in every request. Q7_CLOUD_ALLOW_PLAIN=1 is
 * for an operator whose own TLS proxy on the same host fronts it.
 */
function tlsFromEnv(env: NodeJS.ProcessEnv, host: string): StandInConfig["tls"] {
  const certPath = env.Q7_CLOUD_TLS_CERT?.trim() ?? "";
  const keyPath = env.Q7_CLOUD_TLS_KEY?.trim() ?? "";
  if (!certPath !== !keyPath) throw new Error("Q7_CLOUD_TLS_CERT and Q7_CLOUD_TLS_KEY must be set together");
  if (!certPath) {
    if (!isLoopback(host) && env.Q7_CLOUD_ALLOW_PLAIN !== "1") {
      throw new Error(
        `refusing to listen on ${host} without TLS: set Q7_CLOUD_TLS_CERT and Q7_CLOUD_TLS_KEY (PEM files), ` +
          "or Q7_CLOUD_ALLOW_PLAIN=1 when a TLS proxy on this host fronts the stand-in",
      );
    }
    return undefined;
  }
  const read = (name: string, path: string): string => {
    try {
      return readFileSync(path, "utf8");
    } catch (e) {
      throw new Error(`${name}: cannot read ${path}: ${(e as NodeJS.ErrnoException).code ?? (e as Error).message}`);
    }
  };
  return { cert: read("Q7_CLOUD_TLS_CERT", certPath), key: read("Q7_CLOUD_TLS_KEY", keyPath) };
}

export function configFromEnv(env: NodeJS.ProcessEnv = process.env): StandInConfig {
  const jwtSecret = env.Q7_JWT_SECRET ?? "";
  if (jwtSecret.length < 32) throw new Error("Q7_JWT_SECRET must be set (at least 32 characters)");
  const listen = listenFromEnv(env.Q7_CLOUD_LISTEN, env.Q7_CLOUD_PORT);
  return {
    ...listen,
    tls: tlsFromEnv(env, listen.host),
    jwtSecret,
    pg: {
      host: env.Q7_PG_HOST ?? "/tmp",
      port: Number(env.Q7_PG_PORT ?? 54329),
      database: env.Q7_PG_DATABASE ?? "q7",
      user: env.Q7_PG_USER ?? "authenticator",
    },
    instanceId: env.Q7_INSTANCE_ID,
    latencyMs: latencyFromEnv(env.Q7_CLOUD_LATENCY_MS),
    corsOrigins: (env.Q7_CORS_ORIGINS ?? "").split(",").map((s) => s.trim()).filter(Boolean),
  };
}
