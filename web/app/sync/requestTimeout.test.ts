// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RequestStalled, isStalledRequest, withStallTimeout } from "./requestTimeout";

const STALL = 1_000;

/** A server whose answer and body chunks come when the test says. */
function slowServer() {
  let seen: AbortSignal | undefined;
  let answer: (body: ReadableStream<Uint8Array>) => void = () => {};
  let push: (text: string) => void = () => {};
  let end: () => void = () => {};
  const inner: typeof fetch = (_input, init) =>
    new Promise<Response>((resolve, reject) => {
      seen = init?.signal ?? undefined;
      seen?.addEventListener("abort", () => reject(seen?.reason));
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          push = (text) => controller.enqueue(new TextEncoder().encode(text));
          end = () => controller.close();
          seen?.addEventListener("abort", () => controller.error(seen?.reason));
        },
      });
      answer = () => resolve(new Response(body, { status: 200, headers: { "content-type": "application/json" } }));
    });
  return { inner, answer: () => answer(new ReadableStream()), push: (t: string) => push(t), end: () => end(), signal: () => seen };
}

const log = { warn: vi.fn() };
beforeEach(() => {
  vi.useFakeTimers();
  log.warn.mockClear();
});
afterEach(() => vi.useRealTimers());

describe("a request's own time-out", () => {
  it("ends a request that gets no answer at all, and says so in the log without the query", async () => {
    const server = slowServer();
    const request = withStallTimeout(server.inner, { stallMs: STALL, log })("http://127.0.0.1:9/rest/v1/Q7_tasks?sync_code=eq.SECRET");
    const outcome = request.then(
      () => "answered",
      (error: unknown) => error,
    );
    await vi.advanceTimersByTimeAsync(STALL - 1);
    expect(server.signal()?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(RequestStalled);
    expect(isStalledRequest(error)).toBe(true);
    expect(log.warn).toHaveBeenCalledTimes(1);
    expect(log.warn.mock.calls[0].join(" ")).toContain("GET /rest/v1/Q7_tasks");
    expect(log.warn.mock.calls[0].join(" ")).not.toContain("SECRET");
  });

  it("never cuts a slow answer that keeps coming, however long it takes in all", async () => {
    const server = slowServer();
    const request = withStallTimeout(server.inner, { stallMs: STALL, log })("http://127.0.0.1:9/rest/v1/Q7_tasks");
    await vi.advanceTimersByTimeAsync(STALL - 100);
    server.answer();
    const response = await request;
    const text = response.text();
    for (const chunk of ['[{"id":', "1},", '{"id":2}]']) {
      await vi.advanceTimersByTimeAsync(STALL - 100);
      server.push(chunk);
    }
    server.end();
    expect(JSON.parse(await text)).toEqual([{ id: 1 }, { id: 2 }]);
    await vi.advanceTimersByTimeAsync(STALL * 3);
    expect(log.warn).not.toHaveBeenCalled();
  });

  it("ends a body that stops coming halfway", async () => {
    const server = slowServer();
    const response = withStallTimeout(server.inner, { stallMs: STALL, log })("http://127.0.0.1:9/rest/v1/Q7_tasks");
    server.answer();
    const text = (await response).text().then(
      () => "read",
      (error: unknown) => error,
    );
    server.push("[{");
    await vi.advanceTimersByTimeAsync(STALL);
    expect(isStalledRequest(await text)).toBe(true);
  });

  it("still ends when the caller aborts, with the caller's reason", async () => {
    const server = slowServer();
    const caller = new AbortController();
    const outcome = withStallTimeout(server.inner, { stallMs: STALL, log })("http://127.0.0.1:9/x", { signal: caller.signal }).catch(
      (error: unknown) => error,
    );
    caller.abort(new Error("code changed"));
    expect(String(await outcome)).toContain("code changed");
    await vi.advanceTimersByTimeAsync(STALL * 2);
    expect(log.warn).not.toHaveBeenCalled();
  });

  it("is recognised in the client's error reply", () => {
    expect(isStalledRequest({ message: "RequestStalled: No answer from the sync service for 60 s", code: "" })).toBe(true);
    expect(isStalledRequest({ message: "TypeError: Load failed" })).toBe(false);
    expect(isStalledRequest(null)).toBe(false);
  });
});
