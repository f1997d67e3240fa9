// What the database offers through the API, read from its catalogue. Every
// identifier that arrives in a URL is looked up here before it is quoted
// into SQL.
import type { Pool } from "pg";

export interface Column {
  name: string;
  type: string; // format_type, e.g. "timestamp with time zone"
  udt: string; // short type name, e.g. "timestamptz", "_int4"
}

export interface Table {
  name: string;
  columns: Map<string, Column>;
  columnOrder: string[];
  uniqueKeys: string[][];
  primaryKey: string[];
}

export interface FunctionArg {
  name: string;
  type: string;
  isArray: boolean;
  isJson: boolean;
}

export interface DbFunction {
  name: string;
  args: FunctionArg[];
  requiredCount: number; // args without defaults come first
  returnsSet: boolean;
  returnType: string;
}

export interface Catalog {
  tables: Map<string, Table>;
  functions: Map<string, DbFunction[]>;
}

export async function loadCatalog(pool: Pool): Promise<Catalog> {
  const tables = new Map<string, Table>();
  const cols = await pool.query<{ relname: string; attname: string; type: string; udt: string }>(
    `SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) AS type, t.typname AS udt
       FROM pg_class c
       JOIN pg_namespace n ON n.oid = c.relnamespace
       JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
       JOIN pg_type t ON t.oid = a.atttypid
      WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'p')
      ORDER BY c.relname, a.attnum`,
  );
  for (const r of cols.rows) {
    let t = tables.get(r.relname);
    if (!t) {
      t = { name: r.relname, columns: new Map(), columnOrder: [], uniqueKeys: [], primaryKey: [] };
      tables.set(r.relname, t);
    }
    t.columns.set(r.attname, { name: r.attname, type: r.type, udt: r.udt });
    t.columnOrder.push(r.attname);
  }
  const keys = await pool.query<{ relname: string; cols: string[]; primary: boolean }>(
    `SELECT c.relname, array_agg(a.attname::text ORDER BY k.ord) AS cols, i.indisprimary AS primary
       FROM pg_index i
       JOIN pg_class c ON c.oid = i.indrelid
       JOIN pg_namespace n ON n.oid = c.relnamespace
       CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
       JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum
      WHERE n.nspname = 'public' AND i.indisunique AND i.indpred IS NULL
      GROUP BY c.relname, i.indexrelid, i.indisprimary`,
  );
  for (const r of keys.rows) {
    const t = tables.get(r.relname);
    if (!t) continue;
    t.uniqueKeys.push(r.cols);
    if (r.primary) t.primaryKey = r.cols;
  }
  const functions = new Map<string, DbFunction[]>();
  const fns = await pool.query<{
    proname: string;
    names: string[] | null;
    modes: string[] | null;
    types: string[];
    elem: string[];
    nargs: number;
    ndefaults: number;
    retset: boolean;
    rettype: string;
  }>(
    `SELECT p.proname, p.proargnames AS names, p.proargmodes::text[] AS modes,
            array(SELECT format_type(x, NULL) FROM unnest(p.proargtypes) WITH ORDINALITY u(x, o) ORDER BY o) AS types,
            array(SELECT t.typcategory::text FROM unnest(p.proargtypes) WITH ORDINALITY u(x, o)
                    JOIN pg_type t ON t.oid = u.x ORDER BY o) AS elem,
            p.pronargs AS nargs, p.pronargdefaults AS ndefaults, p.proretset AS retset,
            format_type(p.prorettype, NULL) AS rettype
       FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
      WHERE n.nspname = 'public' AND p.prokind = 'f'`,
  );
  for (const r of fns.rows) {
    const inNames = (r.names ?? []).filter((_, i) => !r.modes || r.modes[i] === "i" || r.modes[i] === "b");
    if (inNames.length !== r.nargs || inNames.some((n) => !n)) continue; // unnamed arguments are not callable by name
    const args = inNames.map((name, i) => ({
      name,
      type: r.types[i],
      isArray: r.elem[i] === "A",
      isJson: r.types[i] === "json" || r.types[i] === "jsonb",
    }));
    const list = functions.get(r.proname) ?? [];
    list.push({
      name: r.proname,
      args,
      requiredCount: r.nargs - r.ndefaults,
      returnsSet: r.retset,
      returnType: r.rettype,
    });
    functions.set(r.proname, list);
  }
  return { tables, functions };
}

export function quoteIdent(name: string): string {
  return `"${name.replace(/"/g, '""')}"`;
}
