// Handlers of /rest/v1/<table> and /rest/v1/rpc/<procedure>.
import type pg from "pg";
import { ApiError } from "./errors.ts";
import { quoteIdent, type Catalog, type DbFunction } from "./catalog.ts";
import { asCaller, type RequestContext } from "./db.ts";
import {
  Params,
  columnList,
  conflictColumns,
  findTable,
  insertSource,
  limitClause,
  orderClause,
  parseColumnsParam,
  parsePrefer,
  selectList,
  tableRef,
  whereClause,
} from "./rest.ts";

export interface ApiReply {
  status: number;
  body?: string;
  headers?: Record<string, string>;
}

const OBJECT_MEDIA = "application/vnd.pgrst.object+json";

function wantsObject(accept: string | undefined): boolean {
  return (accept ?? "").includes(OBJECT_MEDIA);
}

function singleOrArray(rowsJson: string, count: number, accept: string | undefined): ApiReply {
  if (!wantsObject(accept)) return { status: 200, body: rowsJson };
  if (count !== 1) {
    throw new ApiError(
      406,
      "PGRST116",
      "JSON object requested, multiple (or no) rows returned",
      `The result contains ${count} rows`,
    );
  }
  const rows = JSON.parse(rowsJson) as unknown[];
  return { status: 200, body: JSON.stringify(rows[0]), headers: { "Content-Type": `${OBJECT_MEDIA}; charset=utf-8` } };
}

const MAX_JSON_DEPTH = 256;

// Nesting depth of a JSON text, strings skipped; deep values would overflow
// the stack of whatever walks them next.
function jsonDepth(text: string): number {
  let depth = 0;
  let most = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    if (inString) {
      if (ch === 0x5c) i++; // backslash: skip the escaped character
      else if (ch === 0x22) inString = false;
    } else if (ch === 0x22) inString = true;
    else if (ch === 0x5b || ch === 0x7b) most = Math.max(most, ++depth);
    else if (ch === 0x5d || ch === 0x7d) depth--;
  }
  return most;
}

function parseBody(raw: string): unknown {
  if (raw.trim() === "") return {};
  if (jsonDepth(raw) > MAX_JSON_DEPTH) throw new ApiError(400, "PGRST102", `JSON nested deeper than ${MAX_JSON_DEPTH} levels`);
  try {
    return JSON.parse(raw);
  } catch {
    throw new ApiError(400, "PGRST102", "Empty or invalid json");
  }
}

function bodyRows(body: unknown): Record<string, unknown>[] {
  const rows = Array.isArray(body) ? body : [body];
  if (rows.some((r) => typeof r !== "object" || r === null || Array.isArray(r))) {
    throw new ApiError(400, "PGRST102", "All rows must be JSON objects");
  }
  return rows as Record<string, unknown>[];
}

export interface TableRequest {
  method: string;
  table: string;
  query: URLSearchParams;
  headers: Record<string, string | undefined>;
  body: string;
}

export async function handleTable(pool: pg.Pool, catalog: Catalog, ctx: RequestContext, req: TableRequest): Promise<ApiReply> {
  const t = findTable(catalog, req.table);
  const params = new Params();
  const prefer = parsePrefer(req.headers["prefer"]);
  const ref = tableRef(t);
  const accept = req.headers["accept"];

  if (req.method === "GET" || req.method === "HEAD") {
    const cols = selectList(t, req.query.get("select"));
    const where = whereClause(t, req.query, params);
    const order = orderClause(t, req.query.get("order"));
    const countParams = params.values.slice();
    const { sql: limit, offset } = limitClause(req.query, params);
    const sql = `SELECT coalesce(json_agg(_r), '[]')::text AS rows, count(*)::int AS n FROM (SELECT ${cols} FROM ${ref} _t${where}${order}${limit}) _r`;
    return asCaller(pool, ctx, async (c) => {
      const r = await c.query<{ rows: string; n: number }>(sql, params.values);
      const { rows, n } = r.rows[0];
      let total = "*";
      if (prefer.count) {
        const cr = await c.query<{ n: string }>(`SELECT count(*)::text AS n FROM ${ref} _t${where}`, countParams);
        total = cr.rows[0].n;
      }
      const range = n > 0 ? `${offset}-${offset + n - 1}/${total}` : `*/${total}`;
      const reply = singleOrArray(rows, n, accept);
      reply.headers = { ...reply.headers, "Content-Range": range };
      if (req.method === "HEAD") reply.body = undefined;
      return reply;
    });
  }

  if (req.method === "POST") {
    const rows = bodyRows(parseBody(req.body));
    const columnsParam = req.query.get("columns");
    const names = columnsParam !== null ? parseColumnsParam(columnsParam) : [...new Set(rows.flatMap((r) => Object.keys(r)))];
    const cols = columnList(t, names);
    if (rows.length === 0) return { status: 201, body: prefer.returnRepresentation ? "[]" : undefined };
    let conflict = "";
    const upsert = prefer.resolution !== null || req.query.has("on_conflict");
    if (upsert) {
      const keys = conflictColumns(t, req.query.get("on_conflict"));
      // Only the columns the request sent are written over; the others keep their values.
      const updates = cols.filter((c) => !keys.includes(c));
      if (prefer.resolution === "ignore") conflict = ` ON CONFLICT (${keys.map(quoteIdent).join(", ")}) DO NOTHING`;
      else {
        const set = (updates.length ? updates : keys).map((c) => `${quoteIdent(c)} = EXCLUDED.${quoteIdent(c)}`);
        conflict = ` ON CONFLICT (${keys.map(quoteIdent).join(", ")}) DO UPDATE SET ${set.join(", ")}`;
      }
    }
    if (cols.length === 0) throw new ApiError(400, "PGRST204", "No columns to insert");
    const source = insertSource(t, rows, cols, prefer, params);
    const insert = `INSERT INTO ${ref} AS _i (${cols.map(quoteIdent).join(", ")}) ${source}${conflict}`;
    return writeReply(pool, ctx, insert, params, t, req, prefer, 201);
  }

  if (req.method === "PATCH") {
    const body = parseBody(req.body);
    if (typeof body !== "object" || body === null || Array.isArray(body)) {
      throw new ApiError(400, "PGRST102", "The body of an update must be one JSON object");
    }
    const cols = columnList(t, Object.keys(body));
    if (cols.length === 0) throw new ApiError(400, "PGRST204", "No columns to update");
    const p = params.add(JSON.stringify(body));
    const set = cols.map((c) => `${quoteIdent(c)} = (json_populate_record(NULL::${ref}, ${p}::json)).${quoteIdent(c)}`);
    const where = whereClause(t, req.query, params);
    const update = `UPDATE ${ref} AS _t SET ${set.join(", ")}${where}`;
    return writeReply(pool, ctx, update, params, t, req, prefer, 200);
  }

  if (req.method === "DELETE") {
    const where = whereClause(t, req.query, params);
    const del = `DELETE FROM ${ref} AS _t${where}`;
    return writeReply(pool, ctx, del, params, t, req, prefer, 200);
  }

  throw new ApiError(405, "PGRST117", `Unsupported HTTP method: ${req.method}`);
}

async function writeReply(
  pool: pg.Pool,
  ctx: RequestContext,
  statement: string,
  params: Params,
  t: ReturnType<typeof findTable>,
  req: TableRequest,
  prefer: ReturnType<typeof parsePrefer>,
  okStatus: number,
): Promise<ApiReply> {
  const cols = selectList(t, req.query.get("select"));
  const sql = `WITH _w AS (${statement} RETURNING *) SELECT coalesce(json_agg(_r), '[]')::text AS rows, count(*)::int AS n FROM (SELECT ${cols} FROM _w _t) _r`;
  return asCaller(pool, ctx, async (c) => {
    const r = await c.query<{ rows: string; n: number }>(sql, params.values);
    const { rows, n } = r.rows[0];
    const range = n > 0 ? `0-${n - 1}/*` : "*/*";
    if (!prefer.returnRepresentation) return { status: okStatus === 201 ? 201 : 204, headers: { "Content-Range": range } };
    const reply = singleOrArray(rows, n, req.headers["accept"]);
    reply.status = okStatus;
    reply.headers = { ...reply.headers, "Content-Range": range };
    return reply;
  });
}

function argumentSql(arg: DbFunction["args"][number], p: string): string {
  // Every argument travels as JSON text and is converted by the database.
  if (arg.isJson) return `${p}::${arg.type}`;
  if (arg.isArray) {
    return `(CASE WHEN json_typeof(${p}::json) = 'array' THEN ARRAY(SELECT json_array_elements_text(${p}::json)) END)::${arg.type}`;
  }
  return `(${p}::json #>> '{}')::${arg.type}`;
}

export async function handleRpc(
  pool: pg.Pool,
  catalog: Catalog,
  ctx: RequestContext,
  name: string,
  method: string,
  query: URLSearchParams,
  rawBody: string,
  accept: string | undefined,
): Promise<ApiReply> {
  let args: Record<string, unknown>;
  if (method === "POST") {
    const body = parseBody(rawBody);
    if (typeof body !== "object" || body === null || Array.isArray(body)) {
      throw new ApiError(400, "PGRST102", "The arguments of a procedure must be one JSON object");
    }
    args = body as Record<string, unknown>;
  } else if (method === "GET" || method === "HEAD") {
    args = Object.fromEntries(query.entries());
  } else {
    throw new ApiError(405, "PGRST101", "Only GET and POST are allowed for procedures");
  }
  const given = Object.keys(args);
  const candidates = catalog.functions.get(name) ?? [];
  const fn = candidates.find(
    (f) =>
      given.every((g) => f.args.some((a) => a.name === g)) &&
      f.args.slice(0, f.requiredCount).every((a) => given.includes(a.name)),
  );
  if (!fn) {
    throw new ApiError(
      404,
      "PGRST202",
      `Could not find the function public.${name}(${given.sort().join(", ")}) in the schema cache`,
    );
  }
  const params = new Params();
  const named = fn.args
    .filter((a) => given.includes(a.name))
    .map((a) => `${quoteIdent(a.name)} := ${argumentSql(a, params.add(JSON.stringify(args[a.name] ?? null)))}`);
  const call = `public.${quoteIdent(fn.name)}(${named.join(", ")})`;
  const sql = fn.returnsSet
    ? `SELECT coalesce(json_agg(_r), '[]')::text AS result, count(*)::int AS n FROM ${call} _r`
    : `SELECT to_json(${call})::text AS result, 1 AS n`;
  return asCaller(
    pool,
    ctx,
    async (c) => {
      const r = await c.query<{ result: string | null; n: number }>(sql, params.values);
      const { result, n } = r.rows[0];
      if (fn.returnType === "void") return { status: 204 };
      if (fn.returnsSet) return singleOrArray(result ?? "[]", n, accept);
      return { status: 200, body: result ?? "null" };
    },
    method !== "POST",
  );
}
