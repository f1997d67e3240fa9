-- Row access. The public key alone admits nothing; a request on a sync
-- code's rows presents the code in the header x-sync-code, and only rows
-- of exactly that code are visible or writable. Nothing is deleted through
-- the table API (no DELETE grant).

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['Q7_tasks', 'Q7_task_lists', 'Q7_user_events', 'Q7_reminders', 'Q7_user_settings']
  LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE public.%I FORCE ROW LEVEL SECURITY', t);
    EXECUTE format('REVOKE ALL ON public.%I FROM PUBLIC, anon, authenticated', t);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE ON public.%I TO anon, authenticated', t);
    EXECUTE format('DROP POLICY IF EXISTS sync_code_read ON public.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS sync_code_insert ON public.%I', t);
    EXECUTE format('DROP POLICY IF EXISTS sync_code_update ON public.%I', t);
    EXECUTE format($p$CREATE POLICY sync_code_read ON public.%I FOR SELECT TO anon, authenticated
                     USING (sync_code = q7_private.request_sync_code())$p$, t);
    EXECUTE format($p$CREATE POLICY sync_code_insert ON public.%I FOR INSERT TO anon, authenticated
                     WITH CHECK (sync_code = q7_private.request_sync_code())$p$, t);
    EXECUTE format($p$CREATE POLICY sync_code_update ON public.%I FOR UPDATE TO anon, authenticated
                     USING (sync_code = q7_private.request_sync_code())
                     WITH CHECK (sync_code = q7_private.request_sync_code())$p$, t);
  END LOOP;
END
$$;

GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO anon, authenticated;

-- An admin reads their own admin row, nothing else; nobody writes through the API.
ALTER TABLE public."Q7_admin_users" ENABLE ROW LEVEL SECURITY;
ALTER TABLE public."Q7_admin_users" FORCE ROW LEVEL SECURITY;
REVOKE ALL ON public."Q7_admin_users" FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public."Q7_admin_users" TO authenticated;
DROP POLICY IF EXISTS own_admin_row ON public."Q7_admin_users";
CREATE POLICY own_admin_row ON public."Q7_admin_users" FOR SELECT TO authenticated
  USING (user_id = auth.uid() AND q7_private.session_is_live());

-- The sign-in tables and the private tables stay out of reach.
REVOKE ALL ON ALL TABLES IN SCHEMA auth FROM PUBLIC, anon, authenticated;
REVOKE ALL ON ALL TABLES IN SCHEMA q7_private FROM PUBLIC, anon, authenticated;
