// /auth/v1: password sign-in, the signed-in user, token refresh and
// sign-out. Accounts are made by an operator; there is no open sign-up.
import { createHash, randomBytes } from "node:crypto";
import type pg from "pg";
import { asServer } from "./db.ts";
import { JwtError, signJwt, verifyJwt, type Claims } from "./jwt.ts";
import type { ApiReply } from "./tables.ts";

const ACCESS_TOKEN_SECONDS = 3600;
const FAILURE_WINDOW_MS = 5 * 60 * 1000;
const FAILURES_ALLOWED = 10;

interface UserRow {
  user_id: string;
  email: string;
  created_at: Date;
  session_id?: string;
}

function authError(status: number, errorCode: string, msg: string): ApiReply {
  return {
    status,
    body: JSON.stringify({ code: status, error_code: errorCode, msg, error: errorCode, error_description: msg }),
  };
}

function userObject(u: UserRow): Record<string, unknown> {
  const created = u.created_at.toISOString();
  return {
    id: u.user_id,
    aud: "authenticated",
    role: "authenticated",
    email: u.email,
    email_confirmed_at: created,
    confirmed_at: created,
    phone: "",
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: {},
    identities: [],
    created_at: created,
    updated_at: created,
    is_anonymous: false,
  };
}

function hashToken(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

export class AuthService {
  private failures = new Map<string, number[]>();

  constructor(
    private pool: pg.Pool,
    private secret: string,
    private issuer: () => string,
  ) {}

  private session(u: UserRow, refresh: string): ApiReply {
    const now = Math.floor(Date.now() / 1000);
    const claims: Claims = {
      aud: "authenticated",
      iss: this.issuer(),
      sub: u.user_id,
      email: u.email,
      role: "authenticated",
      session_id: u.session_id,
      iat: now,
      exp: now + ACCESS_TOKEN_SECONDS,
      aal: "aal1",
      amr: [{ method: "password", timestamp: now }],
      is_anonymous: false,
    };
    return {
      status: 200,
      body: JSON.stringify({
        access_token: signJwt(claims, this.secret),
        token_type: "bearer",
        expires_in: ACCESS_TOKEN_SECONDS,
        expires_at: now + ACCESS_TOKEN_SECONDS,
        refresh_token: refresh,
        user: userObject(u),
      }),
    };
  }

  private tooManyFailures(ip: string): boolean {
    const now = Date.now();
    const recent = (this.failures.get(ip) ?? []).filter((t) => now - t < FAILURE_WINDOW_MS);
    this.failures.set(ip, recent);
    return recent.length >= FAILURES_ALLOWED;
  }

  private noteFailure(ip: string): void {
    this.failures.set(ip, [...(this.failures.get(ip) ?? []), Date.now()]);
  }

  async handle(method: string, path: string, query: URLSearchParams, headers: Record<string, string | undefined>, rawBody: string, ip: string): Promise<ApiReply> {
    let body: Record<string, unknown> = {};
    if (rawBody.trim() !== "") {
      try {
        const parsed = JSON.parse(rawBody);
        if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) body = parsed;
        else return authError(400, "validation_failed", "Body must be a JSON object");
      } catch {
        return authError(400, "bad_json", "Could not parse request body as JSON");
      }
    }

    if (method === "POST" && path === "/token") {
      const grant = query.get("grant_type");
      if (grant === "password") return this.passwordGrant(body, ip);
      if (grant === "refresh_token") return this.refreshGrant(body);
      return authError(400, "unsupported_grant_type", "Unsupported grant type");
    }
    if (method === "POST" && (path === "/signup" || path === "/otp" || path === "/magiclink")) {
      return authError(422, "signup_disabled", "Signups not allowed for this instance");
    }
    if (method === "GET" && path === "/user") return this.currentUser(headers);
    if (method === "POST" && path === "/logout") return this.logout(headers);
    if (method === "GET" && path === "/settings") {
      return { status: 200, body: JSON.stringify({ disable_signup: true, external: { email: true }, mailer_autoconfirm: false }) };
    }
    return authError(404, "not_found", "Not found");
  }

  private async passwordGrant(body: Record<string, unknown>, ip: string): Promise<ApiReply> {
    const email = typeof body.email === "string" ? body.email : "";
    const password = typeof body.password === "string" ? body.password : "";
    if (!email || !password) return authError(400, "validation_failed", "Email and password are required");
    if (this.tooManyFailures(ip)) return authError(429, "over_request_rate_limit", "Too many sign-in attempts; try again later");
    const refresh = randomBytes(32).toString("base64url");
    const rows = await asServer(this.pool, (c) =>
      c.query<UserRow>("SELECT * FROM auth.q7_sign_in($1, $2, $3)", [email, password, hashToken(refresh)]),
    );
    if (rows.rows.length === 0) {
      this.noteFailure(ip);
      return authError(400, "invalid_credentials", "Invalid login credentials");
    }
    return this.session(rows.rows[0], refresh);
  }

  private async refreshGrant(body: Record<string, unknown>): Promise<ApiReply> {
    const old = typeof body.refresh_token === "string" ? body.refresh_token : "";
    if (!old) return authError(400, "validation_failed", "refresh_token is required");
    const next = randomBytes(32).toString("base64url");
    const rows = await asServer(this.pool, (c) =>
      c.query<UserRow>("SELECT * FROM auth.q7_refresh($1, $2)", [hashToken(old), hashToken(next)]),
    );
    if (rows.rows.length === 0) return authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    return this.session(rows.rows[0], next);
  }

  private claimsFrom(headers: Record<string, string | undefined>): Claims | ApiReply {
    const auth = headers["authorization"] ?? "";
    const m = /^Bearer\s+(.+)$/i.exec(auth);
    if (!m) return authError(401, "no_authorization", "This endpoint requires a Bearer token");
    try {
      const claims = verifyJwt(m[1], this.secret);
      if (claims.role !== "authenticated" || typeof claims.sub !== "string" || typeof claims.session_id !== "string") {
        return authError(403, "bad_jwt", "invalid JWT: not a signed-in user");
      }
      return claims;
    } catch (e) {
      const expired = e instanceof JwtError && e.expired;
      return authError(403, expired ? "session_expired" : "bad_jwt", `invalid JWT: ${(e as Error).message}`);
    }
  }

  private async currentUser(headers: Record<string, string | undefined>): Promise<ApiReply> {
    const claims = this.claimsFrom(headers);
    if ("status" in claims && typeof claims.status === "number" && "body" in claims) return claims as ApiReply;
    const c = claims as Claims;
    const rows = await asServer(this.pool, (db) =>
      db.query<UserRow>("SELECT * FROM auth.q7_session_user($1, $2)", [c.session_id, c.sub]),
    );
    if (rows.rows.length === 0) return authError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return { status: 200, body: JSON.stringify(userObject(rows.rows[0])) };
  }

  private async logout(headers: Record<string, string | undefined>): Promise<ApiReply> {
    const claims = this.claimsFrom(headers);
    if ("status" in claims && typeof claims.status === "number" && "body" in claims) return claims as ApiReply;
    await asServer(this.pool, (db) => db.query("SELECT auth.q7_sign_out($1)", [(claims as Claims).session_id]));
    return { status: 204 };
  }
}
