// One place that keeps sync codes and tokens out of log lines: URLs, rows
// and error values pass through `redact` before they are logged.
export const REDACTED = "[redacted]";

const known = new Set<string>();

/** Codes in use on this page (the current one, one just typed): redacted wherever they appear. */
export function rememberSecretCode(code: string | null | undefined): void {
  const trimmed = code?.trim();
  if (trimmed) known.add(trimmed);
}

// Filters and headers that name a code, whatever the code is.
const CODE_PATTERNS: RegExp[] = [
  /(sync_code=(?:eq|neq|like|ilike|in)\.)[^&\s"',)]*/gi,
  /(sync_code%3D(?:eq|neq)\.)[^&\s"',)]*/gi,
  /("?(?:p_)?(?:sync_code|p_new_sync_code|p_old_sync_code|old_code|new_code|oldCode|newCode|syncCode|x-sync-code)"?\s*[:=]\s*"?)[^"&\s,}]*/gi,
];

// A JSON Web Token (a realtime token is a credential for its code).
const TOKEN_PATTERN = /eyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*/g;

const CODE_KEYS =
  /^(?:p_)?(?:sync_code|new_sync_code|old_sync_code|old_code|new_code|oldcode|newcode|synccode|x-sync-code|device_secret|token|access_token|accesstoken|authorization|apikey)$/i;

export function redactText(text: string): string {
  let out = text;
  for (const code of known) if (code) out = out.split(code).join(REDACTED);
  for (const pattern of CODE_PATTERNS) out = out.replace(pattern, `$1${REDACTED}`);
  return out.replace(TOKEN_PATTERN, REDACTED);
}

/**
 * A copy of a value fit for a log line: texts redacted, members that hold a
 * code replaced, errors reduced to name, message, code, details and hint.
 */
export function redact(value: unknown, depth = 0): unknown {
  if (typeof value === "string") return redactText(value);
  if (value === null || typeof value !== "object") return value;
  if (depth > 4) return "[…]";
  if (value instanceof Error) {
    const out: Record<string, unknown> = { name: value.name, message: redactText(value.message) };
    for (const key of ["code", "details", "hint", "status"] as const) {
      const member = (value as unknown as Record<string, unknown>)[key];
      if (member !== undefined) out[key] = redact(member, depth + 1);
    }
    return out;
  }
  if (Array.isArray(value)) return value.slice(0, 20).map((item) => redact(item, depth + 1));
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value as Record<string, unknown>)) {
    out[key] = CODE_KEYS.test(key) && member !== null && member !== undefined ? REDACTED : redact(member, depth + 1);
  }
  return out;
}

/** A console whose every argument is redacted first. */
export function redactingLogger(base: Pick<Console, "log" | "warn" | "error"> = console): Pick<Console, "log" | "warn" | "error"> {
  return {
    log: (...args: unknown[]) => base.log(...args.map((a) => redact(a))),
    warn: (...args: unknown[]) => base.warn(...args.map((a) => redact(a))),
    error: (...args: unknown[]) => base.error(...args.map((a) => redact(a))),
  };
}
