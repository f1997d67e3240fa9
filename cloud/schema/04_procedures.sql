-- Remote procedures. Each runs as its owner with a fixed search_path and
-- makes the checks the row policies would make: a procedure on a code's
-- rows needs that code in the request header as well as in its argument.

CREATE OR REPLACE FUNCTION q7_private.utc_text(t timestamptz)
RETURNS text LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

CREATE OR REPLACE FUNCTION q7_private.retired_code_message()
RETURNS text LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT 'this sync code was renamed and admits nothing any more; enter the new code'::text
$$;

CREATE OR REPLACE FUNCTION q7_private.require_code_header(p_sync_code text)
RETURNS void LANGUAGE plpgsql STABLE SET search_path = pg_catalog AS $$
BEGIN
  IF p_sync_code IS NULL OR p_sync_code = '' THEN
    RAISE EXCEPTION 'a sync code is required' USING ERRCODE = '22023';
  END IF;
  IF q7_private.sync_code_retired(p_sync_code) THEN
    RAISE EXCEPTION '%', q7_private.retired_code_message() USING ERRCODE = '42501';
  END IF;
  IF q7_private.request_sync_code() IS DISTINCT FROM p_sync_code THEN
    RAISE EXCEPTION 'the request does not present this sync code' USING ERRCODE = '42501';
  END IF;
END
$$;

-- Rate state of one kind for one seen address.
CREATE OR REPLACE FUNCTION q7_private.rate_state(p_kind text, p_seen_ip text,
  OUT blocked_until timestamptz, OUT reason text, OUT remaining_hour integer, OUT remaining_day integer)
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, q7_private AS $$
DECLARE
  lim q7_private.rate_limits;
  n_hour integer;
  n_day integer;
  oldest_hour timestamptz;
  oldest_day timestamptz;
BEGIN
  SELECT * INTO lim FROM q7_private.rate_limits WHERE kind = p_kind;
  SELECT count(*) FILTER (WHERE at > now() - interval '1 hour'),
         count(*),
         min(at) FILTER (WHERE at > now() - interval '1 hour'),
         min(at)
    INTO n_hour, n_day, oldest_hour, oldest_day
    FROM q7_private.rate_events
   WHERE kind = p_kind AND seen_ip = p_seen_ip AND at > now() - interval '1 day';
  remaining_hour := greatest(lim.per_hour - n_hour, 0);
  remaining_day := greatest(lim.per_day - n_day, 0);
  IF n_day >= lim.per_day THEN
    blocked_until := oldest_day + interval '1 day';
    reason := 'daily_limit_exceeded';
  ELSIF n_hour >= lim.per_hour THEN
    blocked_until := oldest_hour + interval '1 hour';
    reason := 'hourly_limit_exceeded';
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION q7_private.rate_limited_reply(p_blocked_until timestamptz, p_reason text,
  p_remaining_day integer, p_message text)
RETURNS jsonb LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT jsonb_build_object(
    'success', false,
    'error', 'rate_limit_exceeded',
    'reason', p_reason,
    'message', p_message,
    'message_en', p_message,
    'blocked_until', q7_private.utc_text(p_blocked_until),
    'attempts_remaining_hour', 0,
    'attempts_remaining_day', p_remaining_day)
$$;

CREATE OR REPLACE FUNCTION public.create_sync_code(p_device_id text, p_ip_address text DEFAULT NULL,
  p_user_agent text DEFAULT NULL)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private, extensions AS $$
DECLARE
  seen text := q7_private.request_client_ip();
  r record;
  alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  random_bytes bytea;
  new_code text;
  reply jsonb;
BEGIN
  IF p_device_id IS NULL OR p_device_id = '' OR length(p_device_id) > 200 THEN
    RETURN jsonb_build_object('success', false, 'error', 'invalid_device_id',
      'message', 'A device id is required', 'message_en', 'A device id is required');
  END IF;
  -- One creation at a time per address, so two racing calls see each other's count.
  PERFORM pg_advisory_xact_lock(hashtext('create_code'), hashtext(seen));
  SELECT * INTO r FROM q7_private.rate_state('create_code', seen);
  IF r.blocked_until IS NOT NULL THEN
    RETURN q7_private.rate_limited_reply(r.blocked_until, r.reason, r.remaining_day, 'Too many sync codes created. Please try again later.');
  END IF;
  LOOP
    -- 32 symbols, so each random byte maps without bias.
    random_bytes := gen_random_bytes(16);
    new_code := '';
    FOR i IN 0..15 LOOP
      IF i > 0 AND i % 4 = 0 THEN
        new_code := new_code || '-';
      END IF;
      new_code := new_code || substr(alphabet, (get_byte(random_bytes, i) % 32) + 1, 1);
    END LOOP;
    EXIT WHEN NOT EXISTS (SELECT 1 FROM q7_private.sync_codes WHERE code = new_code)
          AND NOT EXISTS (SELECT 1 FROM q7_private.retired_sync_codes WHERE code = new_code);
  END LOOP;
  INSERT INTO q7_private.sync_codes (code, created_by_device, created_from_ip, user_agent)
  VALUES (new_code, p_device_id, seen, left(p_user_agent, 500));
  INSERT INTO q7_private.device_links (device_id, sync_code, reported_ip, seen_ip, user_agent)
  VALUES (p_device_id, new_code, left(p_ip_address, 64), seen, left(p_user_agent, 500));
  INSERT INTO q7_private.rate_events (kind, seen_ip) VALUES ('create_code', seen);
  reply := jsonb_build_object('success', true, 'sync_code', new_code,
    'message', 'Sync code created', 'message_en', 'Sync code created');
  IF r.remaining_hour - 1 <= 2 THEN
    reply := reply || jsonb_build_object('warning', 'approaching_rate_limit',
      'warning_message_en', format('You can create %s more sync code(s) this hour.', r.remaining_hour - 1));
  END IF;
  RETURN reply;
END
$$;

CREATE OR REPLACE FUNCTION public.link_device_to_sync_code(p_sync_code text, p_device_id text,
  p_ip_address text DEFAULT NULL, p_user_agent text DEFAULT NULL)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  seen text := q7_private.request_client_ip();
  r record;
  reply jsonb;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('link_failure'), hashtext(seen));
  SELECT * INTO r FROM q7_private.rate_state('link_failure', seen);
  IF r.blocked_until IS NOT NULL THEN
    RETURN q7_private.rate_limited_reply(r.blocked_until, r.reason, r.remaining_day, 'Too many sync code attempts. Please try again later.');
  END IF;
  IF p_device_id IS NULL OR p_device_id = '' OR length(p_device_id) > 200 THEN
    RETURN jsonb_build_object('success', false, 'error', 'invalid_device_id',
      'message', 'A device id is required', 'message_en', 'A device id is required');
  END IF;
  IF p_sync_code IS NOT NULL AND EXISTS (SELECT 1 FROM q7_private.sync_codes WHERE code = p_sync_code) THEN
    INSERT INTO q7_private.device_links (device_id, sync_code, reported_ip, seen_ip, user_agent)
    VALUES (p_device_id, p_sync_code, left(p_ip_address, 64), seen, left(p_user_agent, 500))
    ON CONFLICT (device_id, sync_code) DO UPDATE
      SET linked_at = now(), reported_ip = EXCLUDED.reported_ip, seen_ip = EXCLUDED.seen_ip,
          user_agent = EXCLUDED.user_agent;
    RETURN jsonb_build_object('success', true, 'message', 'Device linked', 'message_en', 'Device linked');
  END IF;
  INSERT INTO q7_private.rate_events (kind, seen_ip) VALUES ('link_failure', seen);
  r.remaining_hour := greatest(r.remaining_hour - 1, 0);
  r.remaining_day := greatest(r.remaining_day - 1, 0);
  reply := jsonb_build_object('success', false, 'error', 'invalid_sync_code',
    'message', 'Invalid sync code', 'message_en', 'Invalid sync code',
    'attempts_remaining_hour', r.remaining_hour, 'attempts_remaining_day', r.remaining_day);
  IF r.remaining_hour <= 2 THEN
    reply := reply || jsonb_build_object('warning', 'few_attempts_left',
      'warning_message_en', 'Only a few attempts are left before this device is locked out.');
  END IF;
  RETURN reply;
END
$$;

-- Compare-and-set of the task order of one code. The checksum is the
-- code's unpinned live tasks in stored order; rows are locked in a fixed
-- order first, so concurrent reorders serialise and never deadlock.
CREATE OR REPLACE FUNCTION public.reorder_tasks_guarded(p_sync_code text, p_ordered_client_ids text[],
  p_pinned_client_ids text[], p_expected_checksum text)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  current_checksum text;
BEGIN
  PERFORM q7_private.require_code_header(p_sync_code);
  PERFORM pg_advisory_xact_lock(hashtext('reorder'), hashtext(p_sync_code));
  PERFORM 1 FROM public."Q7_tasks" WHERE sync_code = p_sync_code ORDER BY id FOR UPDATE;
  -- The order the page reads the rows back in (NULLs where the API puts them).
  SELECT coalesce(string_agg(client_id, ',' ORDER BY is_pinned DESC, pin_order, sort_order, updated_at DESC,
                             created_at, client_id), '')
    INTO current_checksum
    FROM public."Q7_tasks"
   WHERE sync_code = p_sync_code AND NOT coalesce(is_pinned, false) AND NOT coalesce(deleted, false)
     AND client_id IS NOT NULL;
  IF current_checksum IS DISTINCT FROM coalesce(p_expected_checksum, '') THEN
    RETURN false;
  END IF;
  UPDATE public."Q7_tasks" t SET sort_order = o.idx - 1, updated_at = now()
    FROM unnest(coalesce(p_ordered_client_ids, '{}'::text[])) WITH ORDINALITY AS o(client_id, idx)
   WHERE t.sync_code = p_sync_code AND t.client_id = o.client_id;
  UPDATE public."Q7_tasks" t SET pin_order = o.idx - 1, updated_at = now()
    FROM unnest(coalesce(p_pinned_client_ids, '{}'::text[])) WITH ORDINALITY AS o(client_id, idx)
   WHERE t.sync_code = p_sync_code AND t.client_id = o.client_id;
  RETURN true;
END
$$;

CREATE OR REPLACE FUNCTION public.upsert_reminder_with_sync_code(p_reminder_id text, p_sync_code text,
  p_task_client_id text DEFAULT NULL, p_task_server_id text DEFAULT NULL, p_task_text text DEFAULT NULL,
  p_reminder_text text DEFAULT NULL, p_fire_date timestamptz DEFAULT NULL,
  p_recurrence_frequency text DEFAULT NULL, p_recurrence_custom_days integer[] DEFAULT NULL,
  p_recurrence_end_date timestamptz DEFAULT NULL, p_notification_ids jsonb DEFAULT NULL,
  p_deleted boolean DEFAULT false)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  written text;
BEGIN
  PERFORM q7_private.require_code_header(p_sync_code);
  IF p_reminder_id IS NULL OR p_reminder_id = '' THEN
    RAISE EXCEPTION 'a reminder id is required' USING ERRCODE = '22023';
  END IF;
  INSERT INTO public."Q7_reminders" AS r (reminder_id, sync_code, task_client_id, task_server_id, task_text,
    reminder_text, fire_date, recurrence_frequency, recurrence_custom_days, recurrence_end_date,
    notification_ids, deleted, modified_at)
  VALUES (p_reminder_id, p_sync_code, p_task_client_id, p_task_server_id, p_task_text, p_reminder_text,
    p_fire_date, p_recurrence_frequency, p_recurrence_custom_days, p_recurrence_end_date,
    p_notification_ids, coalesce(p_deleted, false), now())
  ON CONFLICT (reminder_id) DO UPDATE SET
    task_client_id = EXCLUDED.task_client_id, task_server_id = EXCLUDED.task_server_id,
    task_text = EXCLUDED.task_text, reminder_text = EXCLUDED.reminder_text, fire_date = EXCLUDED.fire_date,
    recurrence_frequency = EXCLUDED.recurrence_frequency,
    recurrence_custom_days = EXCLUDED.recurrence_custom_days,
    recurrence_end_date = EXCLUDED.recurrence_end_date, notification_ids = EXCLUDED.notification_ids,
    deleted = EXCLUDED.deleted, modified_at = now()
  WHERE r.sync_code = EXCLUDED.sync_code
  RETURNING reminder_id INTO written;
  IF written IS NULL THEN
    RAISE EXCEPTION 'this reminder id belongs to another sync code' USING ERRCODE = '42501';
  END IF;
  RETURN jsonb_build_object('success', true, 'reminder_id', written);
END
$$;

CREATE OR REPLACE FUNCTION public.log_sync_ip_address(p_sync_code text, p_device_id text DEFAULT NULL,
  p_ip_address text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  seen text := q7_private.request_client_ip();
  r record;
BEGIN
  PERFORM q7_private.require_code_header(p_sync_code);
  SELECT * INTO r FROM q7_private.rate_state('ip_log', seen);
  IF r.blocked_until IS NOT NULL THEN
    RETURN; -- a flood of records is dropped, not an error the sync must handle
  END IF;
  INSERT INTO q7_private.sync_ip_log (sync_code, device_id, reported_ip, seen_ip)
  VALUES (p_sync_code, left(p_device_id, 200), left(p_ip_address, 64), seen);
  INSERT INTO q7_private.rate_events (kind, seen_ip) VALUES ('ip_log', seen);
END
$$;

-- A device's random secret (64 hex digits) as stored: its hash only.
CREATE OR REPLACE FUNCTION q7_private.device_secret_hash(p_device_secret text)
RETURNS bytea LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, public, extensions AS $$
  SELECT CASE WHEN p_device_secret ~ '^[0-9a-f]{64}$' THEN digest(p_device_secret, 'sha256') END
$$;

-- Notes that the device holding this secret uses the code (the caller
-- presents the code). Unknown codes and malformed secrets are refused.
CREATE OR REPLACE FUNCTION public.remember_device_for_sync_code(p_sync_code text, p_device_id text,
  p_device_secret text)
RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  h bytea := q7_private.device_secret_hash(p_device_secret);
BEGIN
  PERFORM q7_private.require_code_header(p_sync_code);
  IF h IS NULL OR p_device_id IS NULL OR p_device_id = '' OR length(p_device_id) > 200
     OR NOT EXISTS (SELECT 1 FROM q7_private.sync_codes WHERE code = p_sync_code) THEN
    RETURN false;
  END IF;
  INSERT INTO q7_private.device_secrets (secret_hash, sync_code, device_id)
  VALUES (h, p_sync_code, p_device_id)
  ON CONFLICT (secret_hash, sync_code) DO UPDATE SET device_id = EXCLUDED.device_id, last_used_at = now();
  RETURN true;
END
$$;

-- Start-up recovery of a device's code from its own history. Only the
-- device's secret opens it: a device id is visible in rows, so it is no key.
DROP FUNCTION IF EXISTS public.find_sync_code_for_device(text);
CREATE OR REPLACE FUNCTION public.find_sync_code_for_device(p_device_id text, p_device_secret text)
RETURNS text LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  seen text := q7_private.request_client_ip();
  r record;
  h bytea := q7_private.device_secret_hash(p_device_secret);
  found_code text;
BEGIN
  SELECT * INTO r FROM q7_private.rate_state('device_lookup_failure', seen);
  IF r.blocked_until IS NOT NULL OR p_device_id IS NULL OR p_device_id = '' THEN
    RETURN NULL;
  END IF;
  IF h IS NOT NULL THEN
    SELECT sync_code INTO found_code FROM q7_private.device_secrets
     WHERE secret_hash = h AND device_id = p_device_id
     ORDER BY last_used_at DESC LIMIT 1;
  END IF;
  IF found_code IS NULL THEN
    INSERT INTO q7_private.rate_events (kind, seen_ip) VALUES ('device_lookup_failure', seen);
  END IF;
  RETURN found_code;
END
$$;

-- After a new code is made, this device's live rows move to it: rows
-- without a code, and rows of the code the device held before (which the
-- caller must name, and for which the device's secret must be on record;
-- rows of other codes stay where they are).
-- A row moves only when it stays readable under the new code's key: its text
-- is plain, or the caller (who holds both codes) gives it encrypted again
-- under the new code in p_texts (client_id -> encrypted text). Answers the
-- client ids that moved.
DROP FUNCTION IF EXISTS public.move_device_tasks_to_sync_code(text, text, text);
DROP FUNCTION IF EXISTS public.move_device_tasks_to_sync_code(text, text, text, jsonb);
CREATE OR REPLACE FUNCTION public.move_device_tasks_to_sync_code(p_device_id text, p_new_sync_code text,
  p_old_sync_code text DEFAULT NULL, p_texts jsonb DEFAULT NULL, p_device_secret text DEFAULT NULL)
RETURNS text[] LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  texts jsonb := CASE WHEN jsonb_typeof(p_texts) = 'object' THEN p_texts ELSE '{}'::jsonb END;
  h bytea := q7_private.device_secret_hash(p_device_secret);
  old_known boolean;
  moved text[];
BEGIN
  PERFORM q7_private.require_code_header(p_new_sync_code);
  IF NOT EXISTS (SELECT 1 FROM q7_private.sync_codes WHERE code = p_new_sync_code) THEN
    RAISE EXCEPTION 'unknown sync code' USING ERRCODE = '22023';
  END IF;
  -- Without the device's own secret on record nothing of it moves.
  IF h IS NULL OR NOT EXISTS (SELECT 1 FROM q7_private.device_secrets WHERE secret_hash = h AND device_id = p_device_id) THEN
    RETURN '{}';
  END IF;
  old_known := p_old_sync_code IS NOT NULL AND EXISTS (
    SELECT 1 FROM q7_private.device_secrets WHERE secret_hash = h AND sync_code = p_old_sync_code);
  WITH changed AS (
    UPDATE public."Q7_tasks" t
       SET sync_code = p_new_sync_code, updated_at = now(),
           text_encrypted = CASE WHEN jsonb_typeof(texts -> t.client_id) = 'string'
                                 THEN texts ->> t.client_id ELSE t.text_encrypted END,
           text = CASE WHEN jsonb_typeof(texts -> t.client_id) = 'string' THEN '[ENCRYPTED]' ELSE t.text END
     WHERE t.device_id = p_device_id AND NOT coalesce(t.deleted, false)
       AND (t.sync_code IS NULL OR (old_known AND t.sync_code = p_old_sync_code))
       AND t.sync_code IS DISTINCT FROM p_new_sync_code
       AND (t.text_encrypted IS NULL OR jsonb_typeof(texts -> t.client_id) = 'string')
    RETURNING t.client_id)
  SELECT coalesce(array_agg(client_id), '{}') INTO moved FROM changed;
  RETURN moved;
END
$$;

-- The three default lists of a code, made once however many devices ask at
-- the same time; answers the code's live lists in order.
CREATE OR REPLACE FUNCTION public.ensure_default_task_lists(p_sync_code text)
RETURNS SETOF public."Q7_task_lists" LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, q7_private AS $$
BEGIN
  PERFORM q7_private.require_code_header(p_sync_code);
  PERFORM pg_advisory_xact_lock(hashtext('default_lists'), hashtext(p_sync_code));
  IF NOT EXISTS (SELECT 1 FROM public."Q7_task_lists" WHERE sync_code = p_sync_code
                  AND (deleted IS NULL OR deleted = false)) THEN
    INSERT INTO public."Q7_task_lists" (sync_code, name, color, position, is_default)
    VALUES (p_sync_code, 'Personal', '#D81E5B', 0, true),
           (p_sync_code, 'Work', '#87255B', 1, false),
           (p_sync_code, 'Shopping', '#654F6F', 2, false);
  END IF;
  RETURN QUERY SELECT * FROM public."Q7_task_lists"
    WHERE sync_code = p_sync_code AND (deleted IS NULL OR deleted = false)
    ORDER BY position NULLS LAST, created_at, id;
END
$$;

-- Realtime tokens. A websocket carries no x-sync-code header, so a page
-- presents its code to the realtime service as a short-lived token signed
-- with the project's JWT secret; q7_private.request_sync_code() reads its
-- sync_code claim.

-- The project's JWT secret: the hosted service's vault when it holds one
-- named q7_jwt_secret, else the private table (the stand-in stores its own
-- there at start). Called by the token procedure only.
CREATE OR REPLACE FUNCTION q7_private.jwt_secret()
RETURNS text LANGUAGE plpgsql STABLE SET search_path = pg_catalog AS $$
DECLARE
  s text;
BEGIN
  IF to_regclass('vault.decrypted_secrets') IS NOT NULL THEN
    EXECUTE 'SELECT decrypted_secret FROM vault.decrypted_secrets WHERE name = $1 LIMIT 1' INTO s USING 'q7_jwt_secret';
  END IF;
  IF s IS NULL THEN
    SELECT value INTO s FROM q7_private.secrets WHERE name = 'jwt_secret';
  END IF;
  RETURN s;
END
$$;

CREATE OR REPLACE FUNCTION q7_private.store_jwt_secret(p_secret text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, q7_private AS $$
BEGIN
  IF p_secret IS NULL OR length(p_secret) < 32 THEN
    RAISE EXCEPTION 'the JWT secret must have at least 32 characters' USING ERRCODE = '22023';
  END IF;
  INSERT INTO q7_private.secrets (name, value) VALUES ('jwt_secret', p_secret)
  ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value, updated_at = now();
END
$$;

CREATE OR REPLACE FUNCTION q7_private.base64url(p_data bytea)
RETURNS text LANGUAGE sql IMMUTABLE SET search_path = pg_catalog AS $$
  SELECT translate(rtrim(replace(encode(p_data, 'base64'), E'\n', ''), '='), '+/', '-_')
$$;

-- An HS256 JSON Web Token of the claims. pgcrypto lives in "extensions" on
-- the hosted service and in "public" here.
CREATE OR REPLACE FUNCTION q7_private.sign_jwt(p_claims jsonb, p_secret text)
RETURNS text LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, public, extensions AS $$
  SELECT signed || '.' || q7_private.base64url(hmac(convert_to(signed, 'UTF8'), convert_to(p_secret, 'UTF8'), 'sha256'))
    FROM (SELECT q7_private.base64url(convert_to('{"alg":"HS256","typ":"JWT"}', 'UTF8')) || '.' ||
                 q7_private.base64url(convert_to(p_claims::text, 'UTF8')) AS signed) AS parts
$$;

-- A realtime token for the code the request presents in its header (not in
-- a token: a token cannot renew itself past its expiry). It is a bearer
-- credential for the code, so it lives minutes only.
CREATE OR REPLACE FUNCTION public.create_realtime_token(p_sync_code text)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  lifetime constant integer := 600;
  issued bigint := floor(extract(epoch FROM now()));
  secret text;
BEGIN
  IF p_sync_code IS NULL OR p_sync_code = '' OR length(p_sync_code) > 100 THEN
    RAISE EXCEPTION 'a sync code is required' USING ERRCODE = '22023';
  END IF;
  IF q7_private.request_header('x-sync-code') IS DISTINCT FROM p_sync_code THEN
    RAISE EXCEPTION 'the request does not present this sync code in its header' USING ERRCODE = '42501';
  END IF;
  IF q7_private.sync_code_retired(p_sync_code) THEN
    RAISE EXCEPTION '%', q7_private.retired_code_message() USING ERRCODE = '42501';
  END IF;
  secret := q7_private.jwt_secret();
  IF secret IS NULL OR length(secret) < 32 THEN
    RAISE EXCEPTION 'realtime tokens are not set up on this database (no JWT secret stored)' USING ERRCODE = '55000';
  END IF;
  RETURN jsonb_build_object(
    'token', q7_private.sign_jwt(jsonb_build_object('role', 'anon', 'sync_code', p_sync_code,
                                                    'iat', issued, 'exp', issued + lifetime), secret),
    'expires_in', lifetime,
    'expires_at', issued + lifetime);
END
$$;

CREATE OR REPLACE FUNCTION q7_private.require_admin()
RETURNS void LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public AS $$
BEGIN
  IF auth.uid() IS NULL OR NOT q7_private.session_is_live()
     OR NOT EXISTS (SELECT 1 FROM public."Q7_admin_users" WHERE user_id = auth.uid()) THEN
    RAISE EXCEPTION 'admin rights required' USING ERRCODE = '42501';
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION public.admin_count_live_tasks()
RETURNS bigint LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
BEGIN
  PERFORM q7_private.require_admin();
  RETURN (SELECT count(*) FROM public."Q7_tasks" WHERE deleted = false);
END
$$;

-- One page of the accounts, newest first, optionally those whose e-mail
-- contains p_search (ignoring case); total_count counts every match.
DROP FUNCTION IF EXISTS public.admin_list_users();
CREATE OR REPLACE FUNCTION public.admin_list_users(p_search text DEFAULT NULL, p_limit integer DEFAULT 50,
  p_offset integer DEFAULT 0)
RETURNS TABLE (id uuid, email text, created_at timestamptz, is_super_admin boolean, total_count bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  needle text := lower(coalesce(p_search, ''));
BEGIN
  PERFORM q7_private.require_admin();
  RETURN QUERY
    SELECT u.id, u.email, u.created_at, a.is_super_admin, count(*) OVER ()
      FROM auth.users u LEFT JOIN public."Q7_admin_users" a ON a.user_id = u.id
     WHERE needle = '' OR strpos(lower(u.email), needle) > 0
     ORDER BY u.created_at DESC, u.id
     LIMIT least(greatest(coalesce(p_limit, 50), 1), 200)
    OFFSET greatest(coalesce(p_offset, 0), 0);
END
$$;

-- Every table whose rows belong to a sync code, from the catalogue, so a
-- table added later is renamed too. The realtime log is history, not data.
CREATE OR REPLACE FUNCTION q7_private.sync_code_tables()
RETURNS TABLE (schema_name text, table_name text, has_updated_at boolean)
LANGUAGE sql STABLE SET search_path = pg_catalog AS $$
  SELECT n.nspname::text, c.relname::text,
         EXISTS (SELECT 1 FROM pg_attribute u WHERE u.attrelid = c.oid AND u.attname = 'updated_at' AND NOT u.attisdropped)
    FROM pg_class c
    JOIN pg_namespace n ON n.oid = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attname = 'sync_code' AND NOT a.attisdropped
   WHERE n.nspname IN ('public', 'q7_private') AND c.relkind IN ('r', 'p') AND NOT c.relispartition
     AND NOT (n.nspname = 'q7_private' AND c.relname = 'realtime_changes')
   ORDER BY 1, 2
$$;

-- A stored text under the key of one code, re-encrypted under another's;
-- a value that is not readable under the old key is left as it is.
CREATE OR REPLACE FUNCTION q7_private.reencrypt_text(p_value text, p_old_key bytea, p_new_key bytea)
RETURNS text LANGUAGE plpgsql VOLATILE SET search_path = pg_catalog, public, extensions AS $$
DECLARE
  iv bytea;
  plain bytea;
  fresh_iv bytea := gen_random_bytes(16);
BEGIN
  IF p_value IS NULL OR p_value !~ '^[A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$' THEN
    RETURN p_value;
  END IF;
  iv := decode(split_part(p_value, ':', 1), 'base64');
  IF length(iv) <> 16 THEN
    RETURN p_value;
  END IF;
  plain := decrypt_iv(decode(split_part(p_value, ':', 2), 'base64'), p_old_key, iv, 'aes-cbc/pad:pkcs');
  PERFORM convert_from(plain, 'UTF8'); -- strict: a wrong key never passes as text
  RETURN replace(encode(fresh_iv, 'base64') || ':' || encode(encrypt_iv(plain, p_new_key, fresh_iv, 'aes-cbc/pad:pkcs'), 'base64'), E'\n', '');
EXCEPTION WHEN others THEN
  RETURN p_value;
END
$$;

-- Renames a sync code for a verified admin (the site API passes the token's
-- user and session): in one transaction over every table with a sync_code
-- column, texts re-encrypted under the new code's key, the old code retired.
-- Refused when the new code exists, has rows or was ever retired.
CREATE OR REPLACE FUNCTION q7_private.rename_sync_code(p_user_id uuid, p_session_id uuid, p_old_code text,
  p_new_code text, p_old_key bytea, p_new_key bytea)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private AS $$
DECLARE
  code_form constant text := '^[A-Za-z0-9]{4}-[A-Za-z0-9]{4}(-[A-Za-z0-9]{4}-[A-Za-z0-9]{4})?$';
  t record;
  col record;
  taken boolean;
  n integer;
  n_tasks integer := 0;
  n_devices integer;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM auth.sessions s JOIN public."Q7_admin_users" a ON a.user_id = s.user_id
                  WHERE s.id = p_session_id AND s.user_id = p_user_id AND NOT s.revoked) THEN
    RAISE EXCEPTION 'admin rights required' USING ERRCODE = '42501';
  END IF;
  IF p_old_code IS NULL OR p_new_code IS NULL OR p_old_code !~ code_form OR p_new_code !~ code_form THEN
    RETURN jsonb_build_object('success', false, 'error', 'Sync code must be exactly 8 or 16 characters (XXXX-XXXX or XXXX-XXXX-XXXX-XXXX)');
  END IF;
  IF p_old_code = p_new_code THEN
    RETURN jsonb_build_object('success', false, 'error', 'Old and new sync codes must be different');
  END IF;
  -- Renames run one at a time: a second rename of the same code finds it gone.
  PERFORM pg_advisory_xact_lock(hashtext('rename_code'));
  -- Writes of the code's devices and the move serialise: inserts in flight
  -- finish first, later ones wait for the commit and then meet the retired
  -- code. Reads go on meanwhile.
  FOR t IN SELECT * FROM q7_private.sync_code_tables() LOOP
    EXECUTE format('LOCK TABLE %I.%I IN EXCLUSIVE MODE', t.schema_name, t.table_name);
  END LOOP;
  PERFORM 1 FROM q7_private.sync_codes WHERE code = p_old_code FOR UPDATE;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('success', false, 'error', 'Sync code not found');
  END IF;
  IF EXISTS (SELECT 1 FROM q7_private.retired_sync_codes WHERE code = p_new_code) THEN
    RETURN jsonb_build_object('success', false, 'error', 'The new sync code was used before and cannot be taken again');
  END IF;
  taken := EXISTS (SELECT 1 FROM q7_private.sync_codes WHERE code = p_new_code);
  FOR t IN SELECT * FROM q7_private.sync_code_tables() LOOP
    EXIT WHEN taken;
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %I.%I WHERE sync_code = $1)', t.schema_name, t.table_name)
      INTO taken USING p_new_code;
  END LOOP;
  IF taken THEN
    RETURN jsonb_build_object('success', false, 'error', 'The new sync code exists already');
  END IF;

  SELECT count(*) INTO n_devices FROM q7_private.device_links WHERE sync_code = p_old_code;
  UPDATE q7_private.sync_codes SET code = p_new_code WHERE code = p_old_code; -- device links follow
  FOR t IN SELECT * FROM q7_private.sync_code_tables() LOOP
    EXECUTE format('UPDATE %I.%I SET sync_code = $1%s WHERE sync_code = $2', t.schema_name, t.table_name,
                   CASE WHEN t.has_updated_at THEN ', updated_at = now()' ELSE '' END)
      USING p_new_code, p_old_code;
    GET DIAGNOSTICS n = ROW_COUNT;
    IF t.schema_name = 'public' AND t.table_name = 'Q7_tasks' THEN
      n_tasks := n;
    END IF;
    -- Encrypted texts are whichever text columns hold the "iv:data" form.
    FOR col IN SELECT a.attname::text AS name FROM pg_attribute a
                WHERE a.attrelid = format('%I.%I', t.schema_name, t.table_name)::regclass
                  AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'sync_code'
                  AND a.atttypid = 'text'::regtype AND t.schema_name = 'public' LOOP
      EXECUTE format('UPDATE %I.%I SET %I = q7_private.reencrypt_text(%I, $1, $2) WHERE sync_code = $3 AND strpos(%I, '':'') > 0',
                     t.schema_name, t.table_name, col.name, col.name, col.name)
        USING p_old_key, p_new_key, p_new_code;
    END LOOP;
  END LOOP;
  INSERT INTO q7_private.retired_sync_codes (code) VALUES (p_old_code) ON CONFLICT (code) DO NOTHING;
  -- Realtime closes the old code's channels (delivered at commit).
  PERFORM pg_notify('q7_retired', p_old_code);
  RETURN jsonb_build_object('success', true, 'message', 'Sync code changed successfully',
    'old_code', p_old_code, 'new_code', p_new_code, 'tasks_updated', n_tasks, 'devices_updated', n_devices);
END
$$;

-- The product site's sync-code mail (the stand-in records it, sending none):
-- only a live code, only for a caller that presents it in its header, and
-- within limits per caller address, per recipient and per code, so the site
-- can't be made to flood an inbox or probe for codes. Every attempt counts
-- toward the caller's limit. Answers the reply and its HTTP status.
CREATE OR REPLACE FUNCTION q7_private.queue_sync_code_mail(p_sync_code text, p_presented_code text,
  p_recipient text, p_seen_ip text)
RETURNS jsonb LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, q7_private, extensions AS $$
DECLARE
  caller text := coalesce(nullif(left(p_seen_ip, 64), ''), 'unknown');
  recipient_key text := encode(digest(lower(coalesce(p_recipient, '')), 'sha256'), 'hex');
  code_key text := encode(digest(coalesce(p_sync_code, ''), 'sha256'), 'hex');
  r record;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('sync_code_mail'));
  SELECT * INTO r FROM q7_private.rate_state('mail_caller', caller);
  IF r.blocked_until IS NOT NULL THEN
    RETURN jsonb_build_object('status', 429, 'success', false, 'error', 'Too many emails requested. Please try again later.',
      'blocked_until', q7_private.utc_text(r.blocked_until));
  END IF;
  INSERT INTO q7_private.rate_events (kind, seen_ip) VALUES ('mail_caller', caller);
  -- The site passes a value that fails its form check as null.
  IF p_recipient IS NULL THEN
    RETURN jsonb_build_object('status', 400, 'success', false, 'error', 'Please enter a valid email address');
  END IF;
  IF p_sync_code IS NULL THEN
    RETURN jsonb_build_object('status', 400, 'success', false, 'error', 'Invalid sync code');
  END IF;
  IF p_presented_code IS DISTINCT FROM p_sync_code THEN
    RETURN jsonb_build_object('status', 403, 'success', false, 'error', 'The request does not present this sync code');
  END IF;
  IF q7_private.sync_code_retired(p_sync_code) OR NOT EXISTS (SELECT 1 FROM q7_private.sync_codes WHERE code = p_sync_code) THEN
    RETURN jsonb_build_object('status', 400, 'success', false, 'error', 'Invalid sync code');
  END IF;
  SELECT * INTO r FROM q7_private.rate_state('mail_code', code_key);
  IF r.blocked_until IS NOT NULL THEN
    RETURN jsonb_build_object('status', 429, 'success', false, 'error', 'This sync code was emailed too often. Please try again later.',
      'blocked_until', q7_private.utc_text(r.blocked_until));
  END IF;
  SELECT * INTO r FROM q7_private.rate_state('mail_recipient', recipient_key);
  IF r.blocked_until IS NOT NULL THEN
    RETURN jsonb_build_object('status', 429, 'success', false, 'error', 'Too many emails to this address. Please try again later.',
      'blocked_until', q7_private.utc_text(r.blocked_until));
  END IF;
  INSERT INTO q7_private.rate_events (kind, seen_ip) VALUES ('mail_code', code_key), ('mail_recipient', recipient_key);
  INSERT INTO q7_private.mail_outbox (kind, recipient, sync_code) VALUES ('sync_code', p_recipient, p_sync_code);
  RETURN jsonb_build_object('status', 200, 'success', true, 'message', 'Sync code sent');
END
$$;

DO $$
DECLARE
  f regprocedure;
BEGIN
  FOR f IN SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
            WHERE n.nspname IN ('public', 'q7_private')
  LOOP
    EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f);
  END LOOP;
END
$$;

GRANT EXECUTE ON FUNCTION q7_private.request_header(text), q7_private.token_sync_code(),
  q7_private.sync_code_retired(text), q7_private.request_sync_code(), q7_private.request_client_ip()
TO anon, authenticated;
GRANT EXECUTE ON FUNCTION
  public.create_sync_code(text, text, text),
  public.link_device_to_sync_code(text, text, text, text),
  public.reorder_tasks_guarded(text, text[], text[], text),
  public.upsert_reminder_with_sync_code(text, text, text, text, text, text, timestamptz, text, integer[],
    timestamptz, jsonb, boolean),
  public.log_sync_ip_address(text, text, text),
  public.find_sync_code_for_device(text, text),
  public.move_device_tasks_to_sync_code(text, text, text, jsonb, text),
  public.remember_device_for_sync_code(text, text, text),
  public.ensure_default_task_lists(text),
  public.create_realtime_token(text)
TO anon, authenticated;
GRANT EXECUTE ON FUNCTION public.admin_count_live_tasks(), public.admin_list_users(text, integer, integer)
TO authenticated;
-- The site API's rename, for the stand-in's server role only (never through /rest/v1).
GRANT USAGE ON SCHEMA q7_private TO authenticator;
GRANT EXECUTE ON FUNCTION q7_private.rename_sync_code(uuid, uuid, text, text, bytea, bytea) TO authenticator;
GRANT EXECUTE ON FUNCTION q7_private.queue_sync_code_mail(text, text, text, text) TO authenticator;
-- The stand-in stores the JWT secret of its settings at start.
GRANT EXECUTE ON FUNCTION q7_private.store_jwt_secret(text) TO authenticator;
