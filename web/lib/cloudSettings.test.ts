// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { getApiUrl, LOCAL_API_BASE } from "./api";
import { cloudProblem, cloudPublicKey, cloudService, cloudUrl, hasRuntimeCloud, LOCAL_CLOUD_URL } from "./cloudSettings";

const BUILD_KEY = "build-key";

function handOver(value: unknown): void {
  (globalThis as Record<string, unknown>).__Q7_CLOUD__ = value;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__Q7_CLOUD__;
  vi.unstubAllEnvs();
});

describe("the cloud's address and key", () => {
  it.each([
    { given: undefined, url: LOCAL_CLOUD_URL, key: BUILD_KEY, runtime: false },
    { given: { url: "https://10.77.0.10:54321", publicKey: "deploy-key" }, url: "https://10.77.0.10:54321", key: "deploy-key", runtime: true },
    { given: { url: " https://cloud.example:8443/ ", publicKey: " k " }, url: "https://cloud.example:8443", key: "k", runtime: true },
    // A key alone: the build's address with it (a stand-in of one's own on loopback).
    { given: { publicKey: "k" }, url: LOCAL_CLOUD_URL, key: "k", runtime: false },
    // An address named but unusable gives no cloud at all, never the build's (someone else's).
    { given: { url: "file:///etc/passwd", publicKey: "k" }, url: "", key: "k", runtime: true },
    { given: { url: "not a url" }, url: "", key: BUILD_KEY, runtime: true },
    { given: { url: "", problem: "refused" }, url: "", key: BUILD_KEY, runtime: true },
    { given: { url: 42, publicKey: null }, url: "", key: BUILD_KEY, runtime: true },
    // Not a record: nothing handed over.
    { given: "https://cloud.example", url: LOCAL_CLOUD_URL, key: BUILD_KEY, runtime: false },
  ])("run-time settings $given", ({ given, url, key, runtime }) => {
    handOver(given);
    expect(cloudUrl()).toBe(url);
    expect(cloudPublicKey(BUILD_KEY)).toBe(key);
    expect(hasRuntimeCloud()).toBe(runtime);
  });

  it("puts the run-time settings above the build settings", () => {
    vi.stubEnv("NEXT_PUBLIC_SUPABASE_URL", "https://build.example");
    vi.stubEnv("NEXT_PUBLIC_SUPABASE_ANON_KEY", "built-in");
    expect([cloudUrl(), cloudPublicKey(BUILD_KEY)]).toEqual(["https://build.example", "built-in"]);
    handOver({ url: "https://cloud.example", publicKey: "mine" });
    expect([cloudUrl(), cloudPublicKey(BUILD_KEY)]).toEqual(["https://cloud.example", "mine"]);
  });

  it("sends the services beside the database to the run-time cloud, else to their build settings", () => {
    expect(getApiUrl("/api/feedback")).toBe(`${LOCAL_API_BASE}/api/feedback`);
    expect(cloudService("/analytics", () => "https://analytics.example")).toBe("https://analytics.example");
    handOver({ url: "https://cloud.example:8443" });
    expect(getApiUrl("/api/feedback")).toBe("https://cloud.example:8443/api/feedback");
    expect(cloudService("/analytics", () => "https://analytics.example")).toBe("https://cloud.example:8443/analytics");
  });
});

describe("the cloud's problem", () => {
  it("is what the shell reported, and nothing without a report", () => {
    expect(cloudProblem()).toBeNull();
    handOver({ url: "https://cloud.example", problem: null });
    expect(cloudProblem()).toBeNull();
    handOver({ url: "https://cloud.example", problem: "refused the cloud's certificate: the certificate of cloud.example is expired" });
    expect(cloudProblem()).toMatch(/expired/);
  });
});
