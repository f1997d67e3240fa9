// The test layer's stand-in (scripts/test-standin): its address and SQL on its
// database as the superuser, for fixtures and for checking what was stored.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';

export const cloudUrl = process.env.Q7_CLOUD_URL ?? '';

function psql(sql) {
  const host = process.env.Q7_PG_HOST;
  const port = process.env.Q7_PG_PORT;
  if (!host || !port) throw new Error('no test stand-in: run the layer through its scripts/test-* script');
  return execFileSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-h', host, '-p', port, '-U', 'postgres', '-d', 'q7', '-c', sql], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
    // A layer's whole analytics sink outgrows the default 1 MiB of output.
    maxBuffer: 256 * 1024 * 1024,
  });
}

/** A value as an SQL literal (text, number, boolean, null, or JSON for objects). */
export function sqlLiteral(value) {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new Error(`not a finite number: ${value}`);
    return String(value);
  }
  if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return `'${text.replaceAll("'", "''")}'`;
}

/** Rows of a query, as objects. */
export function cloudQuery(selectSql) {
  const out = psql(`SELECT coalesce(json_agg(q), '[]'::json) FROM (${selectSql}) q`);
  return JSON.parse(out.trim() || '[]');
}

/** Runs statements (fixtures, clean-ups). */
export function cloudExec(sql) {
  psql(sql);
}

/**
 * A new sync code the stand-in knows, made in SQL: creating codes through the
 * page is rate limited per address, and every test page shares 127.0.0.1.
 */
export function newSyncCode() {
  const alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const bytes = randomBytes(16);
  let code = '';
  for (let i = 0; i < 16; i++) code += (i > 0 && i % 4 === 0 ? '-' : '') + alphabet[bytes[i] % 32];
  cloudExec(`INSERT INTO q7_private.sync_codes (code) VALUES (${sqlLiteral(code)})`);
  return code;
}

/**
 * Gives the page of a running program a sync code of its own and waits for the
 * task page under it. A page without a code asks for one before anything else,
 * which would cover what tests of other things click.
 */
export async function giveSyncCode(shell, code = newSyncCode()) {
  // The old document is marked: until the reload has replaced it, its own task page
  // (which may not have opened its sync dialog yet) must not pass for the new one.
  await shell.execute('window.__q7BeforeCode = true; localStorage.setItem("syncCode", arguments[0]); location.reload(); return true;', [code]);
  const deadline = Date.now() + 20000;
  for (;;) {
    const ready = await shell
      .execute(
        'return !window.__q7BeforeCode && !!document.querySelector("input[data-task-input]") && !document.querySelector("[data-sync-dialog]") && document.readyState',
      )
      .catch(() => null);
    if (ready === 'complete') return code;
    if (Date.now() > deadline) throw new Error('timed out waiting for the task page under its sync code');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
