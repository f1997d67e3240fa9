// Error replies in the table API's form: {message, code, details, hint}.

export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details: string | null = null,
    readonly hint: string | null = null,
  ) {
    super(message);
  }

  body(): { message: string; code: string; details: string | null; hint: string | null } {
    return { message: this.message, code: this.code, details: this.details, hint: this.hint };
  }
}

interface PgLikeError {
  code?: string;
  message?: string;
  detail?: string;
  hint?: string;
}

function isPgError(e: unknown): e is PgLikeError {
  return typeof e === "object" && e !== null && typeof (e as PgLikeError).code === "string";
}

// Maps a database error to the status the hosted table API gives it.
export function fromDatabaseError(e: unknown, role: string): ApiError {
  if (e instanceof ApiError) return e;
  if (!isPgError(e)) {
    return new ApiError(500, "PGRST000", "Internal error");
  }
  const code = e.code ?? "";
  let status = 400;
  if (code === "42501") status = role === "anon" ? 401 : 403;
  else if (code === "23505" || code === "23503" || code === "23P01") status = 409;
  else if (code === "42P01" || code === "42883") status = 404;
  else if (code === "57014") status = 504;
  else if (code.startsWith("08") || code.startsWith("53")) status = 503;
  else if (code.startsWith("XX") || code.startsWith("58")) status = 500;
  return new ApiError(status, code, e.message ?? "Database error", e.detail ?? null, e.hint ?? null);
}
