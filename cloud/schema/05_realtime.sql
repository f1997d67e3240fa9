-- Realtime: row changes of the subscribed tables are captured by triggers
-- and announced by id over NOTIFY (its payload is limited to 8000 bytes, so
-- the row itself is fetched by the listener). The publication is what the
-- hosted service streams from.

CREATE TABLE IF NOT EXISTS q7_private.realtime_changes (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  table_name text NOT NULL,
  op text NOT NULL,
  sync_code text,
  old_row jsonb,
  new_row jsonb,
  committed_at timestamptz NOT NULL DEFAULT now()
);

CREATE OR REPLACE FUNCTION q7_private.capture_change()
RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, q7_private AS $$
DECLARE
  change_id bigint;
BEGIN
  INSERT INTO q7_private.realtime_changes (table_name, op, sync_code, old_row, new_row)
  VALUES (TG_TABLE_NAME, TG_OP,
          CASE WHEN TG_OP = 'DELETE' THEN OLD.sync_code ELSE NEW.sync_code END,
          -- A row that moved to another code keeps its old code from the new code's subscribers.
          CASE WHEN TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.sync_code IS NOT DISTINCT FROM NEW.sync_code)
               THEN to_jsonb(OLD) END,
          CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END)
  RETURNING id INTO change_id;
  PERFORM pg_notify('q7_realtime', change_id::text);
  RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION q7_private.capture_change() FROM PUBLIC;

DROP TRIGGER IF EXISTS q7_realtime ON public."Q7_tasks";
CREATE TRIGGER q7_realtime AFTER INSERT OR UPDATE OR DELETE ON public."Q7_tasks"
  FOR EACH ROW EXECUTE FUNCTION q7_private.capture_change();
DROP TRIGGER IF EXISTS q7_realtime ON public."Q7_reminders";
CREATE TRIGGER q7_realtime AFTER INSERT OR UPDATE OR DELETE ON public."Q7_reminders"
  FOR EACH ROW EXECUTE FUNCTION q7_private.capture_change();

GRANT USAGE ON SCHEMA q7_private TO authenticator;
GRANT SELECT, DELETE ON q7_private.realtime_changes TO authenticator;
-- Realtime refuses joins and renewals of a renamed-away code as REST does.
GRANT SELECT ON q7_private.retired_sync_codes TO authenticator;
GRANT EXECUTE ON FUNCTION q7_private.retired_code_message() TO authenticator;

-- The hosted service has this publication already: the tables are added to
-- it wherever they are missing, not only when it is made here.
DO $$
DECLARE
  t text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_publication WHERE pubname = 'supabase_realtime') THEN
    CREATE PUBLICATION supabase_realtime;
  END IF;
  FOREACH t IN ARRAY ARRAY['Q7_tasks', 'Q7_reminders'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_publication_tables
                    WHERE pubname = 'supabase_realtime' AND schemaname = 'public' AND tablename = t) THEN
      EXECUTE format('ALTER PUBLICATION supabase_realtime ADD TABLE public.%I', t);
    END IF;
  END LOOP;
END
$$;
