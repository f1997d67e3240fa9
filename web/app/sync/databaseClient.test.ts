// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";

// Node 20 has no WebSocket; the realtime client only needs one to exist here.
vi.hoisted(() => {
  if (!("WebSocket" in globalThis)) {
    (globalThis as Record<string, unknown>).WebSocket = class {};
  }
});
import {
  LOCAL_PUBLIC_KEY,
  databaseClient,
  databaseClientFor,
  isConfigured,
  setDatabaseSyncCode,
} from "./databaseClient";

function fakeFetch(status = 200, body = "[]") {
  const calls: { url: string; headers: Headers }[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    calls.push({ url: String(input), headers: new Headers(init?.headers) });
    return new Response(body, { status, headers: { "Content-Type": "application/json" } });
  });
  vi.stubGlobal("fetch", fn);
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
  setDatabaseSyncCode(null);
});

describe("databaseClient", () => {
  it("is configured for the local stand-in by default, with its development key", () => {
    expect(isConfigured).toBe(true);
    const devEnv = readFileSync(join(__dirname, "../../../cloud/local/dev.env"), "utf8");
    expect(devEnv).toContain(`Q7_ANON_KEY=${LOCAL_PUBLIC_KEY}\n`);
  });

  it("sends the current sync code in its header, and none once cleared", async () => {
    const calls = fakeFetch();
    await databaseClient.from("Q7_tasks").select("*");
    setDatabaseSyncCode(" ABCD-EFGH ");
    await databaseClient.from("Q7_tasks").select("*");
    setDatabaseSyncCode(null);
    await databaseClient.from("Q7_tasks").select("*");
    expect(calls.map((c) => c.headers.get("x-sync-code"))).toEqual([null, "ABCD-EFGH", null]);
    expect(calls[0].url.startsWith("http://127.0.0.1:54321/rest/v1/Q7_tasks")).toBe(true);
  });

  it("pins a code on databaseClientFor regardless of the current one", async () => {
    const calls = fakeFetch();
    setDatabaseSyncCode("AAAA-BBBB");
    await databaseClientFor("CCCC-DDDD").rpc("log_sync_ip_address", { p_sync_code: "CCCC-DDDD" });
    expect(calls[0].headers.get("x-sync-code")).toBe("CCCC-DDDD");
    expect(databaseClientFor("CCCC-DDDD")).toBe(databaseClientFor(" CCCC-DDDD"));
  });

  it("gives a pinned client's realtime socket its code's token from the token procedure, fetched once", async () => {
    const token = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2ln";
    const calls = fakeFetch(200, JSON.stringify({ token, expires_in: 600, expires_at: 0 }));
    const client = databaseClientFor("EEEE-FFFF");
    await client.realtime.setAuth();
    await client.realtime.setAuth();
    expect(client.realtime.accessTokenValue).toBe(token);
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe("http://127.0.0.1:54321/rest/v1/rpc/create_realtime_token");
    expect(calls[0].headers.get("x-sync-code")).toBe("EEEE-FFFF");
  });

  it("does not retry a failed read", async () => {
    const calls = fakeFetch(503, '{"message":"unavailable","code":"503"}');
    const { error } = await databaseClient.from("Q7_tasks").select("id").limit(1);
    expect(error).not.toBeNull();
    expect(calls).toHaveLength(1);
  });
});

describe("databaseClient under the shell's run-time settings", () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).__Q7_CLOUD__;
    vi.resetModules();
  });

  it("talks to the run-time cloud with its key, realtime and address echo included", async () => {
    (globalThis as Record<string, unknown>).__Q7_CLOUD__ = { url: "https://10.77.0.10:54321", publicKey: "deploy-key" };
    vi.resetModules();
    const fresh = await import("./databaseClient");
    const calls = fakeFetch();
    await fresh.databaseClient.from("Q7_tasks").select("*");
    expect(calls[0].url).toMatch(/^https:\/\/10\.77\.0\.10:54321\/rest\/v1\/Q7_tasks/);
    expect(calls[0].headers.get("apikey")).toBe("deploy-key");
    expect(fresh.ipEchoUrl).toBe("https://10.77.0.10:54321/ip");
    const realtime = fresh.databaseClientFor("ABCD-EFGH").realtime as unknown as { endPoint: string };
    expect(realtime.endPoint).toBe("wss://10.77.0.10:54321/realtime/v1/websocket");
  });
});
