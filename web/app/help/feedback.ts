// The feedback form's checks and its request to the product site's API.
import { getApiUrl } from "@/lib/api";

export interface FeedbackFields {
  name: string;
  email: string;
  message: string;
}

export type FeedbackField = keyof FeedbackFields;
export type FeedbackErrors = Partial<Record<FeedbackField | "submit", string>>;

export const EMPTY_FEEDBACK: FeedbackFields = { name: "", email: "", message: "" };
export const SEND_FAILED = "Failed to send feedback. Please try again.";
export const NETWORK_ERROR = "Network error. Please check your connection and try again.";
/** A request that takes longer than this counts as a network failure. */
export const FEEDBACK_TIMEOUT_MS = 15_000;
// A reply body beyond this is not read: only a short `error` text is of use.
const REPLY_LIMIT_BYTES = 64 * 1024;

// Non-blank, non-at characters, an at sign, more of them, a full stop, more of them.
const EMAIL_FORM = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const MIN_MESSAGE = 10;

/** Every error of the three fields at once; an empty object when all is well. */
export function validateFeedback(fields: FeedbackFields): FeedbackErrors {
  const errors: FeedbackErrors = {};
  if (!fields.name.trim()) errors.name = "Name is required";
  if (!fields.email.trim()) errors.email = "Email is required";
  else if (!EMAIL_FORM.test(fields.email)) errors.email = "Please enter a valid email address";
  const message = fields.message.trim();
  if (!message) errors.message = "Message is required";
  else if (message.length < MIN_MESSAGE) errors.message = `Message must be at least ${MIN_MESSAGE} characters`;
  return errors;
}

export type SendResult = { ok: true } | { ok: false; error: string };

export interface SendOptions {
  fetch?: typeof fetch;
  now?: () => number;
  userAgent?: string;
  timeoutMs?: number;
  log?: Pick<Console, "error">;
}

class TimedOut extends Error {}

/** The reply body as JSON when it is short and readable; else an empty object. */
async function readReply(response: Response): Promise<unknown> {
  let text = "";
  const reader = response.body?.getReader();
  if (reader) {
    const decoder = new TextDecoder();
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > REPLY_LIMIT_BYTES) {
        void reader.cancel().catch(() => undefined);
        return {};
      }
      text += decoder.decode(value, { stream: true });
    }
    text += decoder.decode();
  } else {
    text = await response.text();
    if (text.length > REPLY_LIMIT_BYTES) return {};
  }
  try {
    return JSON.parse(text);
  } catch {
    return {};
  }
}

function replyError(body: unknown): string {
  if (typeof body === "object" && body !== null && !Array.isArray(body)) {
    const error = (body as Record<string, unknown>).error;
    if (typeof error === "string" && error.trim()) return error;
  }
  return SEND_FAILED;
}

/** Posts the feedback; resolves with the outcome the form shows, never rejects. */
export async function sendFeedback(fields: FeedbackFields, options: SendOptions = {}): Promise<SendResult> {
  const doFetch = options.fetch ?? globalThis.fetch.bind(globalThis);
  const now = options.now ?? Date.now;
  const userAgent = options.userAgent ?? (typeof navigator !== "undefined" ? navigator.userAgent : "");
  const log = options.log ?? console;
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new TimedOut("The feedback request timed out"));
    }, options.timeoutMs ?? FEEDBACK_TIMEOUT_MS);
  });
  const attempt = async (): Promise<SendResult> => {
    const response = await doFetch(getApiUrl("/api/feedback"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({
        name: fields.name,
        email: fields.email,
        message: fields.message,
        timestamp: new Date(now()).toISOString(),
        userAgent,
      }),
      signal: controller.signal,
    });
    if (response.ok) return { ok: true };
    return { ok: false, error: replyError(await readReply(response)) };
  };
  try {
    return await Promise.race([attempt(), timeout]);
  } catch (error) {
    log.error("Error submitting feedback:", error instanceof Error ? error.message : error);
    return { ok: false, error: NETWORK_ERROR };
  } finally {
    clearTimeout(timer);
  }
}
