import { describe, expect, it, vi } from "vitest";
import {
  CHARACTERS_ERROR,
  FAILED_DEFAULT,
  LENGTH_ERROR,
  SAME_CODE_ERROR,
  formatSyncCodeInput,
  readVanityReply,
  requestVanityRename,
  validateVanityCodes,
} from "./vanityCodes";

describe("vanity field formatting", () => {
  it.each([
    ["", ""],
    ["ab", "AB"],
    ["abcd", "ABCD"],
    ["abcde", "ABCD-E"],
    ["ab-cd 12ef", "ABCD-12EF"],
    ["ABCD-EFGH-J", "ABCD-EFGH-J"],
    ["abcdefghijkl", "ABCD-EFGH-IJKL"],
    ["abcdefghijklmnopqrst", "ABCD-EFGH-IJKL-MNOP"],
    ["a!b@c#d$-ä_é1", "ABCD-1"],
    ["ABCD-", "ABCD"], // a typed hyphen is dropped and comes back with the fifth character
  ])("%j shows %j", (typed, shown) => {
    expect(formatSyncCodeInput(typed)).toBe(shown);
  });

  it("is stable: formatting what is shown changes nothing", () => {
    for (const typed of ["ab-cd 12ef", "abcdefghijklmnopqrst", "abcdefghi"]) {
      const shown = formatSyncCodeInput(typed);
      expect(formatSyncCodeInput(shown)).toBe(shown);
    }
  });
});

describe("vanity checks, in order", () => {
  it.each([
    ["a current code of 12 characters, before the new one is looked at", "ABCD-EFGH-JKLM", "x", LENGTH_ERROR],
    ["a current code with symbols", "ABCD-EF!H", "WXYZ-2345", CHARACTERS_ERROR],
    ["a current code in lower case", "abcd-efgh", "WXYZ-2345", CHARACTERS_ERROR],
    ["a new code of 12 characters", "ABCD-EFGH", "ABCD-EFGH-JKLM", LENGTH_ERROR],
    ["a new code with symbols", "ABCD-EFGH", "WXYZ_234", CHARACTERS_ERROR],
    ["the same code once with, once without hyphens", "ABCD-EFGH-2345-WXYZ", "ABCDEFGH2345WXYZ", SAME_CODE_ERROR],
    ["the same code with other hyphenation and spaces", "ABCD-EFGH", " AB-CDEF GH", SAME_CODE_ERROR],
    ["an 8 to 16 rename", "ABCD-EFGH", "ABCD-EFGH-2345-WXYZ", null],
    ["two 8-character codes", "ABCD-EFGH", "TEAM-2026", null],
  ])("%s", (_name, oldCode, newCode, expected) => {
    expect(validateVanityCodes(oldCode, newCode)).toBe(expected);
  });
});

const jsonReply = (ok: boolean, body: unknown) => ({ ok, json: async () => body });

describe("vanity replies", () => {
  it.each([
    ["200 with success false", jsonReply(true, { success: false, error: "The new sync code exists already" }), "The new sync code exists already"],
    ["200 with success false and no error", jsonReply(true, { success: false }), FAILED_DEFAULT],
    ["403 with an error", jsonReply(false, { success: false, error: "Admin rights required" }), "Admin rights required"],
    ["500 with success true", jsonReply(false, { success: true }), FAILED_DEFAULT],
    ["a JSON array", jsonReply(true, []), FAILED_DEFAULT],
    ["JSON null", jsonReply(true, null), FAILED_DEFAULT],
  ])("%s is a failure", async (_name, reply, error) => {
    expect(await readVanityReply(reply)).toEqual({ ok: false, error });
  });

  it("an HTML reply is a failure with the JSON reader's text", async () => {
    const html = new Response("<!DOCTYPE html><html><body>Not Found</body></html>", { status: 404, headers: { "Content-Type": "text/html" } });
    const result = await readVanityReply(html);
    expect(result.ok).toBe(false);
    expect(!result.ok && result.error).toMatch(/JSON/);
  });

  it("success without counts or message takes the defaults", async () => {
    expect(await readVanityReply(jsonReply(true, { success: true, old_code: "ABCD-EFGH", new_code: "TEAM-2026" }))).toEqual({
      ok: true,
      message: "Sync code changed successfully",
      details: { oldCode: "ABCD-EFGH", newCode: "TEAM-2026", tasksUpdated: 0, devicesUpdated: 0 },
    });
  });

  it("success with counts shows them and the server's message", async () => {
    const reply = jsonReply(true, { success: true, message: "Done", old_code: "A", new_code: "B", tasks_updated: 12, devices_updated: 3 });
    expect(await readVanityReply(reply)).toMatchObject({ ok: true, message: "Done", details: { tasksUpdated: 12, devicesUpdated: 3 } });
  });
});

describe("vanity request", () => {
  it("posts both codes as JSON with the bearer token", async () => {
    const fetchImpl = vi.fn(async () => new Response(JSON.stringify({ success: true }), { status: 200 }));
    await requestVanityRename("ABCD-EFGH", "TEAM-2026", "token-1", fetchImpl as unknown as typeof fetch);
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/admin\/vanity-sync-codes$/);
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json", Authorization: "Bearer token-1" });
    expect(JSON.parse(String(init.body))).toEqual({ oldCode: "ABCD-EFGH", newCode: "TEAM-2026" });
  });

  it("a request that can't go out is a failure, not an exception", async () => {
    const down = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    expect(await requestVanityRename("ABCD-EFGH", "TEAM-2026", null, down as unknown as typeof fetch)).toEqual({ ok: false, error: "Failed to fetch" });
  });
});
