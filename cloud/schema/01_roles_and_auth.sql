-- Roles, request context helpers and the sign-in service's own tables.
-- Applied in file-name order to an empty database; every file is idempotent
-- enough to re-run on a fresh cluster, not meant as a migration.

CREATE EXTENSION IF NOT EXISTS pgcrypto;

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN
    CREATE ROLE anon NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN
    CREATE ROLE authenticated NOLOGIN;
  END IF;
  -- The API server logs in as this role and switches to anon or
  -- authenticated per request; it holds no table rights of its own.
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticator') THEN
    CREATE ROLE authenticator LOGIN NOINHERIT;
  END IF;
END
$$;

GRANT anon, authenticated TO authenticator;

REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO anon, authenticated, authenticator;

CREATE SCHEMA IF NOT EXISTS q7_private;
REVOKE ALL ON SCHEMA q7_private FROM PUBLIC;

CREATE SCHEMA IF NOT EXISTS auth;
REVOKE ALL ON SCHEMA auth FROM PUBLIC;
GRANT USAGE ON SCHEMA auth TO anon, authenticated, authenticator;

-- Request context, set per transaction by the API server.
CREATE OR REPLACE FUNCTION q7_private.request_header(name text)
RETURNS text LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT nullif(coalesce(nullif(current_setting('request.headers', true), ''), '{}')::json ->> name, '')
$$;

-- The sync code of the request's token: a realtime token (role anon, a
-- sync_code claim, not expired) as create_realtime_token makes them. The
-- claims are those of the token the API server (or the realtime service)
-- verified, never a value from the request's own text.
CREATE OR REPLACE FUNCTION q7_private.token_sync_code()
RETURNS text LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN c ->> 'role' = 'anon' AND jsonb_typeof(c -> 'sync_code') = 'string'
                   AND jsonb_typeof(c -> 'exp') = 'number' AND (c ->> 'exp')::numeric > extract(epoch FROM now())
              THEN nullif(c ->> 'sync_code', '') END
    FROM (SELECT coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb AS c) AS claims
$$;

-- Whether a code was renamed away by an admin: a device still holding it
-- (or a realtime token minted before) must not go on writing rows that no
-- device of the new code would see.
CREATE OR REPLACE FUNCTION q7_private.sync_code_retired(p_code text)
RETURNS boolean LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
BEGIN
  RETURN p_code IS NOT NULL AND EXISTS (SELECT 1 FROM q7_private.retired_sync_codes WHERE code = p_code);
END
$$;

-- The sync code a request presents: its x-sync-code header, else its
-- realtime token's code (a websocket carries no header); none when that code
-- is retired. Policies admit rows of this code only.
CREATE OR REPLACE FUNCTION q7_private.request_sync_code()
RETURNS text LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT CASE WHEN NOT q7_private.sync_code_retired(presented) THEN presented END
    FROM (SELECT coalesce(q7_private.request_header('x-sync-code'), q7_private.token_sync_code()) AS presented) AS request
$$;

-- The caller's address: the first one in x-forwarded-for, which the hosted
-- service's edge sets (the stand-in, being the edge, sets it to the peer it
-- saw, never to what the caller sent), else the stand-in's own setting.
CREATE OR REPLACE FUNCTION q7_private.request_client_ip()
RETURNS text LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT coalesce(
    nullif(left(btrim(split_part(q7_private.request_header('x-forwarded-for'), ',', 1)), 64), ''),
    nullif(current_setting('request.client_ip', true), ''),
    'unknown')
$$;

GRANT USAGE ON SCHEMA q7_private TO anon, authenticated;
GRANT EXECUTE ON FUNCTION q7_private.request_header(text), q7_private.token_sync_code(),
  q7_private.sync_code_retired(text), q7_private.request_sync_code(), q7_private.request_client_ip()
TO anon, authenticated;

CREATE TABLE IF NOT EXISTS auth.users (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  email text NOT NULL UNIQUE,
  encrypted_password text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  last_sign_in_at timestamptz
);

CREATE TABLE IF NOT EXISTS auth.sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  refresh_token_hash text NOT NULL UNIQUE,
  created_at timestamptz NOT NULL DEFAULT now(),
  revoked boolean NOT NULL DEFAULT false
);

CREATE OR REPLACE FUNCTION auth.uid()
RETURNS uuid LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT nullif(coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::json ->> 'sub', '')::uuid
$$;

CREATE OR REPLACE FUNCTION auth.session_id()
RETURNS uuid LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT nullif(coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::json ->> 'session_id', '')::uuid
$$;

GRANT EXECUTE ON FUNCTION auth.uid(), auth.session_id() TO anon, authenticated;

-- The token's session is still signed in: sign-out ends an admin's rights
-- at once, not when the token expires. (Sign-out removes the session row,
-- as the hosted sign-in service does.)
CREATE OR REPLACE FUNCTION q7_private.session_is_live()
RETURNS boolean LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog AS $$
  SELECT EXISTS (SELECT 1 FROM auth.sessions s WHERE s.id = auth.session_id() AND s.user_id = auth.uid())
$$;
REVOKE ALL ON FUNCTION q7_private.session_is_live() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION q7_private.session_is_live() TO authenticated;

-- Sign-in service internals, callable by the API server only.
CREATE OR REPLACE FUNCTION auth.q7_sign_in(p_email text, p_password text, p_refresh_hash text)
RETURNS TABLE (user_id uuid, email text, created_at timestamptz, session_id uuid)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, auth, public, extensions AS $$
DECLARE
  u auth.users;
  s uuid;
BEGIN
  SELECT * INTO u FROM auth.users WHERE lower(users.email) = lower(p_email);
  -- Compare against a dummy hash when the account is unknown, so both
  -- paths cost one bcrypt.
  IF u.id IS NULL THEN
    PERFORM crypt(coalesce(p_password, ''), gen_salt('bf', 8));
    RETURN;
  END IF;
  IF crypt(coalesce(p_password, ''), u.encrypted_password) <> u.encrypted_password THEN
    RETURN;
  END IF;
  INSERT INTO auth.sessions (user_id, refresh_token_hash) VALUES (u.id, p_refresh_hash) RETURNING id INTO s;
  UPDATE auth.users SET last_sign_in_at = now() WHERE id = u.id;
  RETURN QUERY SELECT u.id, u.email, u.created_at, s;
END
$$;

CREATE OR REPLACE FUNCTION auth.q7_refresh(p_old_hash text, p_new_hash text)
RETURNS TABLE (user_id uuid, email text, created_at timestamptz, session_id uuid)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, auth, public AS $$
DECLARE
  s auth.sessions;
BEGIN
  SELECT * INTO s FROM auth.sessions WHERE refresh_token_hash = p_old_hash AND NOT revoked FOR UPDATE;
  IF s.id IS NULL THEN
    RETURN;
  END IF;
  UPDATE auth.sessions SET refresh_token_hash = p_new_hash WHERE id = s.id;
  RETURN QUERY SELECT u.id, u.email, u.created_at, s.id FROM auth.users u WHERE u.id = s.user_id;
END
$$;

CREATE OR REPLACE FUNCTION auth.q7_session_user(p_session_id uuid, p_user_id uuid)
RETURNS TABLE (user_id uuid, email text, created_at timestamptz)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, auth, public AS $$
  SELECT u.id, u.email, u.created_at
  FROM auth.users u JOIN auth.sessions s ON s.user_id = u.id
  WHERE s.id = p_session_id AND u.id = p_user_id AND NOT s.revoked
$$;

CREATE OR REPLACE FUNCTION auth.q7_sign_out(p_session_id uuid)
RETURNS void LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, auth, public AS $$
  DELETE FROM auth.sessions WHERE id = p_session_id
$$;

-- Accounts are made by an operator, never by open sign-up.
CREATE OR REPLACE FUNCTION auth.q7_create_user(p_email text, p_password text)
RETURNS uuid LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, auth, public, extensions AS $$
  INSERT INTO auth.users (email, encrypted_password)
  VALUES (lower(p_email), crypt(p_password, gen_salt('bf', 8)))
  RETURNING id
$$;

REVOKE ALL ON FUNCTION auth.q7_sign_in(text, text, text), auth.q7_refresh(text, text),
  auth.q7_session_user(uuid, uuid), auth.q7_sign_out(uuid), auth.q7_create_user(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION auth.q7_sign_in(text, text, text), auth.q7_refresh(text, text),
  auth.q7_session_user(uuid, uuid), auth.q7_sign_out(uuid) TO authenticator;
