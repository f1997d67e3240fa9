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

// A PostgreSQL error carries a five-character SQLSTATE; Node's own socket
// errors (ENOENT, ECONNREFUSED...) carry codes of another form.
function isPgError(e: unknown): e is PgLikeError {
  return typeof e === "object" && e !== null && /^[0-9A-Z]{5}$/.test(String((e as PgLikeError).code));
}

// The database is away: no connection, the connection dropped, or the
// server is shutting down or starting up.
function isUnavailable(e: unknown): boolean {
  if (typeof e !== "object" || e === null) return false;
  const code = String((e as PgLikeError).code ?? "");
  if (isPgError(e)) return code.startsWith("08") || code.startsWith("53") || code.startsWith("57P");
  const message = String((e as PgLikeError).message ?? "");
  return /^E[A-Z]+$/.test(code) || /Connection terminated|timeout exceeded when trying to connect|Client has encountered a connection error/i.test(message);
}

export function databaseUnavailable(): ApiError {
  return new ApiError(503, "PGRST001", "The database is not available at the moment; try again shortly");
}

// Maps a database error to the status the hosted table API gives it.
export function fromDatabaseError(e: unknown, role: string): ApiError {
  if (e instanceof ApiError) return e;
  if (isUnavailable(e)) return databaseUnavailable();
  if (!isPgError(e)) {
    return new ApiError(500, "PGRST000", "Internal error");
  }
  const code = e.code ?? "";
  let status = 400;
  if (code === "42501") status = role === "anon" ? 401 : 403;
  else if (code === "23505" || code === "23503" || code === "23P01") status = 409;
  else if (code === "42P01" || code === "42883") status = 404;
  else if (code === "57014") status = 504;
  else if (code === "25006") status = 405; // a write in a read-only (GET) request
  else if (code.startsWith("XX") || code.startsWith("58")) status = 500;
  return new ApiError(status, code, e.message ?? "Database error", e.detail ?? null, e.hint ?? null);
}
