// The test layer's stand-in (scripts/test-standin): its address and SQL on its
// database as the superuser, for fixtures and for checking what was stored.
import { execFileSync } from 'node:child_process';

export const cloudUrl = process.env.Q7_CLOUD_URL ?? '';

function psql(sql) {
  const host = process.env.Q7_PG_HOST;
  const port = process.env.Q7_PG_PORT;
  if (!host || !port) throw new Error('no test stand-in: run the layer through its scripts/test-* script');
  return execFileSync('psql', ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-h', host, '-p', port, '-U', 'postgres', '-d', 'q7', '-c', sql], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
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
