import type { RealtimeLimits } from "./realtime.ts";

// Settings of the stand-in, all from the environment. The JWT secret has
// no built-in value: scripts/cloud-up passes the development one from
// cloud/local/dev.env, tests make their own.

export interface StandInConfig {
  host: string;
  port: number;
  jwtSecret: string;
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

export function configFromEnv(env: NodeJS.ProcessEnv = process.env): StandInConfig {
  const jwtSecret = env.Q7_JWT_SECRET ?? "";
  if (jwtSecret.length < 32) throw new Error("Q7_JWT_SECRET must be set (at least 32 characters)");
  return {
    host: "127.0.0.1",
    port: Number(env.Q7_CLOUD_PORT ?? 54321),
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
