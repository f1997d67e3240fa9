import { afterEach, describe, expect, it, vi } from "vitest";
import { getApiUrl, LOCAL_API_BASE } from "./api";
import { SITE_URL } from "./siteConfig";

describe("getApiUrl", () => {
  afterEach(() => vi.unstubAllEnvs());

  it.each([
    { base: undefined, path: "/api/feedback", expected: `${LOCAL_API_BASE}/api/feedback` },
    { base: undefined, path: "api/feedback", expected: `${LOCAL_API_BASE}/api/feedback` },
    // Set to the empty text: the product site's own address.
    { base: "", path: "api/feedback", expected: `${SITE_URL}/api/feedback` },
    { base: " ", path: "/api/feedback", expected: `${SITE_URL}/api/feedback` },
    { base: "https://api.example", path: "api/sync-code/email", expected: "https://api.example/api/sync-code/email" },
    { base: "https://api.example", path: "/api/sync-code/email", expected: "https://api.example/api/sync-code/email" },
    // A base written with a trailing solidus gives no doubled one.
    { base: "https://api.example/", path: "/api/feedback", expected: "https://api.example/api/feedback" },
  ])("base $base, path $path", ({ base, path, expected }) => {
    if (base === undefined) delete process.env.NEXT_PUBLIC_API_BASE_URL;
    else vi.stubEnv("NEXT_PUBLIC_API_BASE_URL", base);
    expect(getApiUrl(path)).toBe(expected);
  });
});
