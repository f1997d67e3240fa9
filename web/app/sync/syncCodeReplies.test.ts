import { describe, expect, it, vi } from "vitest";
import {
  formatCountdown,
  formatLockTime,
  interpretCreateReply,
  interpretLinkReply,
  type CodeOutcome,
  type RpcResult,
} from "./syncCodeReplies";
import { requestLink, requestNewSyncCode, type SyncCodeRequestDeps } from "./syncCodeRequests";

// A local 3:05 PM, whatever the test machine's zone.
const LOCK = new Date(2026, 5, 1, 15, 5, 0);
const UNTIL = LOCK.toISOString();
const ok = (data: unknown): RpcResult => ({ data, error: null });

describe("lock time and countdown", () => {
  it.each([
    [new Date(2026, 0, 1, 0, 0), "12:00 AM"],
    [new Date(2026, 0, 1, 9, 7), "9:07 AM"],
    [new Date(2026, 0, 1, 12, 30), "12:30 PM"],
    [new Date(2026, 0, 1, 23, 59), "11:59 PM"],
  ])("%s reads %s", (time, shown) => expect(formatLockTime(time)).toBe(shown));

  it.each([
    [247_000, "4:07"],
    [247_999, "4:07"],
    [59_000, "0:59"],
    [3_600_000, "60:00"],
    [500, "0:00"],
    [0, null],
    [-1, null],
  ])("%i ms left reads %s", (left, shown) => expect(formatCountdown(new Date(1_000_000 + left), 1_000_000)).toBe(shown));
});

describe("create_sync_code replies", () => {
  const rate = (extra: Record<string, unknown>) => ({ success: false, error: "rate_limit_exceeded", ...extra });
  const cases: [string, RpcResult, CodeOutcome][] = [
    ["a new code", ok({ success: true, sync_code: "ABCD-EFGH-JKLM-NPQR" }), { kind: "adopted", code: "ABCD-EFGH-JKLM-NPQR", warning: null, fromBoolean: false }],
    [
      "a new code with a warning",
      ok({ success: true, sync_code: "ABCD-EFGH", warning: "approaching_rate_limit", warning_message_en: "2 more this hour." }),
      { kind: "adopted", code: "ABCD-EFGH", warning: "Warning\n\n2 more this hour.", fromBoolean: false },
    ],
    ["a warning without its text is no alert", ok({ success: true, sync_code: "ABCD-EFGH", warning: "x" }), { kind: "adopted", code: "ABCD-EFGH", warning: null, fromBoolean: false }],
    [
      "the limit with a time",
      ok(rate({ message_en: "Too many.", message: "Zu viele.", blocked_until: UNTIL })),
      { kind: "locked", until: LOCK, text: "⛔ Rate Limit Exceeded\n\nLocked until 3:05 PM\n\nToo many." },
    ],
    [
      "the limit as an error reply that carries data",
      { data: rate({ message: "Zu viele.", blocked_until: UNTIL }), error: { message: "rate_limit_exceeded" } },
      { kind: "locked", until: LOCK, text: "⛔ Rate Limit Exceeded\n\nLocked until 3:05 PM\n\nZu viele." },
    ],
    ["the limit without a time", ok(rate({})), { kind: "failed", text: "Too many codes created", clearLock: true }],
    ["the limit with a time that does not parse", ok(rate({ message_en: "Later.", blocked_until: "soon" })), { kind: "failed", text: "Later.", clearLock: true }],
    ["refused", ok({ success: false, message: "Nein" }), { kind: "failed", text: "Nein", clearLock: true }],
    ["refused without a text", ok({ success: false }), { kind: "failed", text: "Error creating sync code", clearLock: true }],
    ["no code", ok({ success: true }), { kind: "failed", text: "Failed to retrieve new sync code", clearLock: true }],
    ["an empty code", ok({ success: true, sync_code: "" }), { kind: "failed", text: "Failed to retrieve new sync code", clearLock: true }],
    ["a text", ok("ABCD-EFGH"), { kind: "failed", text: "Invalid response from server", clearLock: false }],
    ["a boolean", ok(true), { kind: "failed", text: "Invalid response from server", clearLock: false }],
    ["an array", ok([{ sync_code: "ABCD-EFGH" }]), { kind: "failed", text: "Invalid response from server", clearLock: false }],
    ["nothing", ok(null), { kind: "failed", text: "Invalid response from server", clearLock: false }],
    ["an error", { data: null, error: { message: "permission denied" } }, { kind: "failed", text: "permission denied", clearLock: false }],
    [
      "an error that names blocked_until but has no data",
      { data: null, error: { message: "blocked_until in the future" } },
      { kind: "failed", text: "blocked_until in the future", clearLock: false },
    ],
    ["an error without a message", { data: null, error: {} }, { kind: "failed", text: "Failed to create sync code", clearLock: false }],
    [
      "an error with data that is no rate limit",
      { data: { success: true, sync_code: "ABCD-EFGH" }, error: { message: "boom" } },
      { kind: "failed", text: "boom", clearLock: false },
    ],
  ];
  it.each(cases)("%s", (_name, result, outcome) => expect(interpretCreateReply(result)).toEqual(outcome));
});

describe("link_device_to_sync_code replies", () => {
  const CODE = "AbCd-EfGh";
  const rate = (extra: Record<string, unknown>) => ({ success: false, error: "rate_limit_exceeded", ...extra });
  const invalid = (extra: Record<string, unknown>) => ({ success: false, error: "invalid_sync_code", ...extra });
  const cases: [string, RpcResult, Record<string, unknown>][] = [
    ["linked", ok({ success: true }), { kind: "adopted", code: CODE, warning: null, fromBoolean: false }],
    [
      "linked with a warning",
      ok({ success: true, warning: "w", warning_message_en: "Careful.", attempts_remaining_hour: 2, attempts_remaining_day: 40 }),
      { kind: "adopted", code: CODE, warning: "Warning\n\nCareful.\n\nRemaining attempts: 2/hour, 40/day", fromBoolean: false },
    ],
    ["true", ok(true), { kind: "adopted", code: CODE, warning: null, fromBoolean: true }],
    ["false", ok(false), { kind: "failed", text: "Failed to link device to sync code", clearLock: true }],
    [
      "the hourly limit",
      ok(rate({ reason: "hourly_limit_exceeded", message_en: "Slow down.", blocked_until: UNTIL })),
      {
        kind: "locked",
        until: LOCK,
        text: "⛔ Rate Limit Exceeded\n\nSlow down.\n\nYou have exceeded the limit of 5 attempts per hour.\n\nLocked until 3:05 PM (60 minutes)",
      },
    ],
    [
      "the daily limit",
      ok(rate({ reason: "daily_limit_exceeded", blocked_until: UNTIL })),
      {
        kind: "locked",
        until: LOCK,
        text: "⛔ Rate Limit Exceeded\n\nToo many sync code attempts\n\nYou have exceeded the limit of 50 attempts per day.\n\nLocked until 3:05 PM (24 hours)",
      },
    ],
    [
      "a limit without a reason reads as daily",
      ok(rate({ message: "Später.", blocked_until: UNTIL })),
      {
        kind: "locked",
        until: LOCK,
        text: "⛔ Rate Limit Exceeded\n\nSpäter.\n\nYou have exceeded the limit of 50 attempts per day.\n\nLocked until 3:05 PM (24 hours)",
      },
    ],
    ["a limit without a time", ok(rate({ reason: "hourly_limit_exceeded" })), { kind: "failed", text: "Too many sync code attempts", clearLock: true }],
    [
      "a wrong code with its counts",
      ok(invalid({ message_en: "Invalid sync code", attempts_remaining_hour: 3, attempts_remaining_day: 47 })),
      { kind: "failed", text: "Invalid sync code\n\nRemaining attempts: 3/hour, 47/day", clearLock: true, alert: null },
    ],
    [
      "a wrong code without counts",
      ok(invalid({})),
      { kind: "failed", text: "Invalid sync code\n\nRemaining attempts: 0/hour, 0/day", clearLock: true, alert: null },
    ],
    [
      "a wrong code with a warning",
      ok(invalid({ message: "Falsch", warning: "few", warning_message_en: "Few left.", attempts_remaining_hour: 1, attempts_remaining_day: "9" })),
      {
        kind: "failed",
        text: "Falsch\n\nRemaining attempts: 1/hour, 9/day",
        clearLock: true,
        alert: "Warning\n\nFew left.\n\nRemaining attempts: 1/hour, 9/day",
      },
    ],
    ["refused otherwise", ok({ success: false, error: "invalid_device_id", message_en: "A device id is required" }), { kind: "failed", text: "A device id is required", clearLock: true }],
    ["refused without a text", ok({ success: false }), { kind: "failed", text: "Failed to link with sync code", clearLock: true }],
    ["an object that does not say success", ok({ message: "hm" }), { kind: "failed", text: "hm", clearLock: true }],
    ["a text", ok("yes"), { kind: "failed", text: "Invalid response from server", clearLock: true }],
    ["nothing", ok(null), { kind: "failed", text: "Invalid response from server", clearLock: true }],
    ["an error", { data: null, error: { message: "TypeError: Failed to fetch" } }, { kind: "failed", text: "TypeError: Failed to fetch", clearLock: true }],
    ["an error without a message", { data: null, error: {} }, { kind: "failed", text: "Failed to link with code", clearLock: true }],
    [
      "a rate-limit error without data keeps the lock",
      { data: null, error: { message: "rate_limit_exceeded" } },
      { kind: "failed", text: "rate_limit_exceeded", clearLock: false },
    ],
  ];
  it.each(cases)("%s", (_name, result, outcome) => expect(interpretLinkReply(CODE, result)).toEqual(outcome));
});

describe("the requests", () => {
  function deps(reply: RpcResult | Error, ip: string | Error = "203.0.113.7") {
    const log = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
    const rpc = vi.fn(async () => {
      if (reply instanceof Error) throw reply;
      return reply;
    });
    const d: SyncCodeRequestDeps = {
      rpc,
      fetchPublicIp: async () => {
        if (ip instanceof Error) throw ip;
        return ip;
      },
      getDeviceId: () => "windows_1_abc",
      browserUserAgent: () => "Mozilla/5.0 Test",
      log,
    };
    return { d, rpc, log };
  }

  it("create sends the device, address and agent", async () => {
    const { d, rpc } = deps(ok({ success: true, sync_code: "ABCD-EFGH" }));
    expect((await requestNewSyncCode(d)).kind).toBe("adopted");
    expect(rpc).toHaveBeenCalledWith("create_sync_code", {
      p_device_id: "windows_1_abc",
      p_ip_address: "203.0.113.7",
      p_user_agent: "Q7-Tasks/windows/Mozilla/5.0 Test",
    });
  });

  it("link goes on with a null address when the echo fails, and never logs the code", async () => {
    const { d, rpc, log } = deps(ok({ success: true }), new Error("timed out"));
    expect(await requestLink("SECR-ETCO", d)).toMatchObject({ kind: "adopted", code: "SECR-ETCO" });
    expect(rpc).toHaveBeenCalledWith("link_device_to_sync_code", expect.objectContaining({ p_sync_code: "SECR-ETCO", p_ip_address: null }));
    expect(log.warn).toHaveBeenCalledWith("[LINK_SYNC] Failed to fetch IP address:", "timed out");
    expect(JSON.stringify([log.log.mock.calls, log.warn.mock.calls, log.error.mock.calls])).not.toContain("SECR");
  });

  it.each([
    { name: "a thrown network failure", reply: new TypeError("Failed to fetch"), outcome: { kind: "unreachable" } },
    { name: "the client's reply to a request that went nowhere", reply: { data: null, error: { message: "TypeError: Load failed" }, status: 0 }, outcome: { kind: "unreachable" } },
    { name: "a request that timed out", reply: { data: null, error: { message: "RequestStalled: No answer from the sync service for 60 s" }, status: 0 }, outcome: { kind: "unreachable" } },
    { name: "another thrown failure, whose text is for the log", reply: new Error("Cannot read properties of undefined"), outcome: { kind: "failed", text: "Failed to create sync code", clearLock: false } },
    { name: "the service's own error reply", reply: { data: null, error: { message: "Too many codes" }, status: 500 }, outcome: { kind: "failed", text: "Too many codes", clearLock: false } },
  ])("$name", async ({ reply, outcome }) => {
    const { d } = deps(reply as never);
    expect(await requestNewSyncCode(d)).toEqual(outcome);
  });
});
