// Every request of the database client ends when it makes no progress for a
// while: no answer, or no further byte of its body. A slow link that keeps
// delivering is never cut, however long the whole request takes; a request
// that hangs can't hold a sync (or anything else) for ever.
import type { Logger } from "../tasks/types";

export const REQUEST_STALL_MS = 60_000;
export const STALLED_REQUEST_NAME = "RequestStalled";

export class RequestStalled extends Error {
  constructor(stallMs: number) {
    super(`No answer from the sync service for ${Math.round(stallMs / 1000)} s`);
    this.name = STALLED_REQUEST_NAME;
  }
}

/** A request ended by its own time-out, thrown or as the client's error reply ("RequestStalled: ..."). */
export function isStalledRequest(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const record = error as { name?: unknown; message?: unknown };
  return record.name === STALLED_REQUEST_NAME || String(record.message ?? "").startsWith(`${STALLED_REQUEST_NAME}:`);
}

// What the log may name of a request: its method and path, never its query (it may carry a code).
function describe(input: RequestInfo | URL, init?: RequestInit): string {
  const method = init?.method ?? (input instanceof Request ? input.method : "GET");
  const url = input instanceof Request ? input.url : String(input);
  try {
    return `${method.toUpperCase()} ${new URL(url).pathname}`;
  } catch {
    return method.toUpperCase();
  }
}

function eitherAborts(a: AbortSignal | null | undefined, b: AbortSignal): AbortSignal {
  if (!a) return b;
  const both = new AbortController();
  const forward = (from: AbortSignal) => () => both.abort(from.reason);
  if (a.aborted) both.abort(a.reason);
  else if (b.aborted) both.abort(b.reason);
  else {
    a.addEventListener("abort", forward(a), { once: true });
    b.addEventListener("abort", forward(b), { once: true });
  }
  return both.signal;
}

const NULL_BODY_STATUS = new Set([101, 204, 205, 304]);

export function withStallTimeout(
  inner: typeof fetch,
  options: { stallMs?: number; log?: Pick<Logger, "warn"> } = {},
): typeof fetch {
  const stallMs = options.stallMs ?? REQUEST_STALL_MS;
  const log = options.log ?? console;
  return async (input, init) => {
    const stall = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = () => clearTimeout(timer);
    const arm = () => {
      stop();
      timer = setTimeout(() => {
        log.warn(`[DB] A request made no progress for ${Math.round(stallMs / 1000)} s, ending it:`, describe(input, init));
        stall.abort(new RequestStalled(stallMs));
      }, stallMs);
    };
    const callerSignal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
    arm();
    let response: Response;
    try {
      response = await inner(input, { ...init, signal: eitherAborts(callerSignal, stall.signal) });
    } catch (error) {
      stop();
      throw stall.signal.aborted ? stall.signal.reason : error;
    }
    // Only a body that can be passed on as it is (no opaque or bodiless answer) is watched.
    if (!response.body || NULL_BODY_STATUS.has(response.status) || response.status < 200 || response.status > 599) {
      stop();
      return response;
    }
    arm();
    const reader = response.body.getReader();
    const body = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const { done, value } = await reader.read();
          if (done) {
            stop();
            controller.close();
            return;
          }
          arm();
          controller.enqueue(value);
        } catch (error) {
          stop();
          controller.error(stall.signal.aborted ? stall.signal.reason : error);
        }
      },
      cancel(reason) {
        stop();
        return reader.cancel(reason);
      },
    });
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
}
