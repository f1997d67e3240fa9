import { afterEach, describe, expect, it, vi } from "vitest";
import { NETWORK_ERROR, SEND_FAILED, sendFeedback, validateFeedback } from "./feedback";

const GOOD = { name: "Ann", email: "ann@example.test", message: "Works nicely for me." };

describe("validateFeedback", () => {
  it.each([
    [{ name: "", email: "", message: "" }, { name: "Name is required", email: "Email is required", message: "Message is required" }],
    [{ name: "  ", email: " \t", message: "   " }, { name: "Name is required", email: "Email is required", message: "Message is required" }],
    [{ ...GOOD, email: "ann@example" }, { email: "Please enter a valid email address" }],
    [{ ...GOOD, email: "ann@@example.test" }, { email: "Please enter a valid email address" }],
    [{ ...GOOD, email: " ann@example.test" }, { email: "Please enter a valid email address" }],
    [{ ...GOOD, email: "a n@example.test" }, { email: "Please enter a valid email address" }],
    [{ ...GOOD, email: "ann@example." }, { email: "Please enter a valid email address" }],
    [{ ...GOOD, message: "  123456789  " }, { message: "Message must be at least 10 characters" }],
    [{ ...GOOD, message: "1234567890" }, {}],
    [{ ...GOOD, email: "a@b.c" }, {}],
    [GOOD, {}],
  ])("%j", (fields, errors) => {
    expect(validateFeedback(fields)).toEqual(errors);
  });
});

function reply(status: number, body: string, type = "application/json") {
  return new Response(body, { status, headers: { "content-type": type } });
}

describe("sendFeedback", () => {
  afterEach(() => vi.useRealTimers());

  it("posts the fields as typed with a time stamp and the user agent", async () => {
    const fetch = vi.fn(async (_url: string, _init?: RequestInit) => reply(200, '{"success":true}'));
    const fields = { ...GOOD, message: "  ten chars!  " };
    const result = await sendFeedback(fields, {
      fetch: fetch as unknown as typeof globalThis.fetch,
      now: () => Date.parse("2026-01-02T03:04:05.006Z"),
      userAgent: "TestAgent/1",
    });
    expect(result).toEqual({ ok: true });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe("http://127.0.0.1:54321/api/feedback");
    expect(init?.method).toBe("POST");
    expect(init?.headers).toEqual({ "Content-Type": "application/json" });
    expect(init?.body).toBe(
      JSON.stringify({ ...fields, timestamp: "2026-01-02T03:04:05.006Z", userAgent: "TestAgent/1" }),
    );
  });

  it.each([
    ["an error text", reply(500, '{"error":"Mailbox full"}'), "Mailbox full"],
    ["an HTML page", reply(500, "<html><body>Internal error</body></html>", "text/html"), SEND_FAILED],
    ["an error that is not a text", reply(400, '{"error":{"code":42}}'), SEND_FAILED],
    ["an empty error text", reply(400, '{"error":""}'), SEND_FAILED],
    ["a JSON array", reply(502, '["error"]'), SEND_FAILED],
    ["no body", new Response(null, { status: 503 }), SEND_FAILED],
    ["a huge body", reply(500, JSON.stringify({ error: "x".repeat(200_000) })), SEND_FAILED],
  ])("a failed reply with %s shows its text or the generic one", async (_name, response, shown) => {
    const fetch = vi.fn(async () => response);
    const result = await sendFeedback(GOOD, { fetch: fetch as unknown as typeof globalThis.fetch });
    expect(result).toEqual({ ok: false, error: shown });
  });

  it("a refused request shows the network error and is logged", async () => {
    const log = { error: vi.fn() };
    const fetch = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    const result = await sendFeedback(GOOD, { fetch: fetch as unknown as typeof globalThis.fetch, log });
    expect(result).toEqual({ ok: false, error: NETWORK_ERROR });
    expect(log.error).toHaveBeenCalledWith("Error submitting feedback:", "Failed to fetch");
  });

  it("a request that never answers ends on the network error after the time-out and is aborted", async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const fetch = vi.fn((_url: string, init?: RequestInit) => {
      signal = init?.signal ?? undefined;
      return new Promise<Response>(() => undefined);
    });
    const pending = sendFeedback(GOOD, {
      fetch: fetch as unknown as typeof globalThis.fetch,
      timeoutMs: 15_000,
      log: { error: () => undefined },
    });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(pending).resolves.toEqual({ ok: false, error: NETWORK_ERROR });
    expect(signal?.aborted).toBe(true);
  });
});
