import { afterEach, describe, expect, it, vi } from "vitest";
import { getApiUrl } from "./api";
import { SITE_URL } from "./siteConfig";

describe("getApiUrl", () => {
  afterEach(() => vi.unstubAllEnvs());

  it.each([
    { base: undefined, path: "/api/feedback", expected: `${SITE_URL}/api/feedback` },
    { base: undefined, path: "api/feedback", expected: `${SITE_URL}/api/feedback` },
    { base: "", path: "api/feedback", expected: `${SITE_URL}/api/feedback` },
    { base: "http://127.0.0.1:8787", path: "api/sync-code/email", expected: "http://127.0.0.1:8787/api/sync-code/email" },
    { base: "http://127.0.0.1:8787", path: "/api/feedback", expected: "http://127.0.0.1:8787/api/feedback" },
    // A base written with a trailing solidus gives no doubled one.
    { base: "http://127.0.0.1:8787/", path: "/api/feedback", expected: "http://127.0.0.1:8787/api/feedback" },
  ])("base $base, path $path", ({ base, path, expected }) => {
    if (base !== undefined) vi.stubEnv("NEXT_PUBLIC_API_BASE_URL", base);
    expect(getApiUrl(path)).toBe(expected);
  });
});
