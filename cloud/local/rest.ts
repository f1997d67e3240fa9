// The table API: URL query and body to parameterised SQL. Identifiers come
// only from the catalogue (checked, then quoted); values are always bound.
import { ApiError } from "./errors.ts";
import { quoteIdent, type Catalog, type Table } from "./catalog.ts";

const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns", "or", "and", "apikey"]);
const OPERATORS: Record<string, string> = { eq: "=", neq: "<>", gt: ">", gte: ">=", lt: "<", lte: "<=" };

// PostgreSQL's wire protocol counts a statement's parameters in 16 bits.
const MAX_PARAMS = 65535;

export class Params {
  readonly values: unknown[] = [];
  add(value: unknown): string {
    if (this.values.length >= MAX_PARAMS) {
      throw new ApiError(413, "PGRST413", "The request has too many values for one statement; send it in parts");
    }
    this.values.push(value);
    return `$${this.values.length}`;
  }
}

export function findTable(catalog: Catalog, name: string): Table {
  const t = catalog.tables.get(name);
  if (!t) {
    throw new ApiError(404, "PGRST205", `Could not find the table 'public.${name}' in the schema cache`);
  }
  return t;
}

function column(t: Table, name: string): string {
  if (!t.columns.has(name)) {
    throw new ApiError(400, "42703", `column ${t.name}.${name} does not exist`);
  }
  return `_t.${quoteIdent(name)}`;
}

function parseError(message: string, details: string | null = null): ApiError {
  return new ApiError(400, "PGRST100", message, details);
}

// Splits at top-level commas, keeping parentheses and double quotes together.
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "\\" && quoted && i + 1 < text.length) {
      current += ch + text[++i];
      continue;
    }
    if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === "(") depth++;
    else if (!quoted && ch === ")") depth--;
    if (depth < 0) throw parseError("unbalanced parentheses in filter");
    if (ch === "," && depth === 0 && !quoted) {
      parts.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  if (depth !== 0 || quoted) throw parseError("unbalanced parentheses or quotes in filter");
  parts.push(current);
  return parts;
}

function unquote(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    return value.slice(1, -1).replace(/\\(.)/g, "$1");
  }
  return value;
}

// One condition: column and "op.value", optionally negated with "not.".
function condition(t: Table, col: string, expr: string, params: Params): string {
  let negate = false;
  if (expr.startsWith("not.")) {
    negate = true;
    expr = expr.slice(4);
  }
  const dot = expr.indexOf(".");
  if (dot < 0) throw parseError(`failed to parse filter (${expr})`);
  const op = expr.slice(0, dot);
  const raw = expr.slice(dot + 1);
  const c = column(t, col);
  let sql: string;
  if (op in OPERATORS) {
    sql = `${c} ${OPERATORS[op]} ${params.add(unquote(raw))}`;
  } else if (op === "like" || op === "ilike") {
    sql = `${c}::text ${op === "like" ? "LIKE" : "ILIKE"} ${params.add(unquote(raw).replace(/\*/g, "%"))}`;
  } else if (op === "is") {
    const v = raw.toLowerCase();
    if (v === "null") sql = `${c} IS NULL`;
    else if (v === "true") sql = `${c} IS TRUE`;
    else if (v === "false") sql = `${c} IS FALSE`;
    else if (v === "unknown") sql = `${c} IS UNKNOWN`;
    else throw parseError(`failed to parse filter (is.${raw})`, "is accepts null, true, false or unknown");
  } else if (op === "in") {
    if (!raw.startsWith("(") || !raw.endsWith(")")) throw parseError(`failed to parse filter (in.${raw})`);
    const inner = raw.slice(1, -1);
    const items = inner === "" ? [] : splitTopLevel(inner).map(unquote);
    sql = `${c} = ANY(${params.add(items)})`;
  } else {
    throw parseError(`failed to parse filter (${op}.${raw})`, `unknown operator "${op}"`);
  }
  return negate ? `NOT (${sql})` : sql;
}

// Deeper trees are refused before parsing: each level is parsed by a recursive
// call that re-reads its body, so depth costs both stack and time.
const MAX_LOGIC_DEPTH = 32;

function checkLogicDepth(body: string): void {
  let depth = 0;
  let quoted = false;
  for (let i = 0; i < body.length; i++) {
    const ch = body[i];
    if (ch === "\\" && quoted) i++;
    else if (ch === '"') quoted = !quoted;
    else if (!quoted && ch === "(" && ++depth > MAX_LOGIC_DEPTH) {
      throw parseError("failed to parse logic tree", `logic trees nest at most ${MAX_LOGIC_DEPTH} levels`);
    } else if (!quoted && ch === ")") depth--;
  }
}

// A logic tree from or=(...) / and=(...): items are "col.op.value",
// "and(...)", "or(...)", "not.and(...)".
function logic(t: Table, kind: "or" | "and", body: string, params: Params): string {
  if (!body.startsWith("(") || !body.endsWith(")")) throw parseError(`failed to parse logic tree (${body})`);
  const items = splitTopLevel(body.slice(1, -1)).map((item) => {
    let negate = false;
    let text = item;
    if (text.startsWith("not.")) {
      const rest = text.slice(4);
      if (rest.startsWith("and(") || rest.startsWith("or(")) {
        negate = true;
        text = rest;
      }
    }
    let sql: string;
    if (text.startsWith("and(") || text.startsWith("or(")) {
      const k = text.startsWith("and(") ? "and" : "or";
      sql = logic(t, k, text.slice(k.length), params);
    } else {
      const dot = text.indexOf(".");
      if (dot < 0) throw parseError(`failed to parse logic tree (${item})`);
      sql = condition(t, text.slice(0, dot), text.slice(dot + 1), params);
    }
    return negate ? `NOT ${sql}` : sql;
  });
  if (items.length === 0) throw parseError("empty logic tree");
  return `(${items.join(kind === "or" ? " OR " : " AND ")})`;
}

export function whereClause(t: Table, query: URLSearchParams, params: Params): string {
  const parts: string[] = [];
  for (const [key, value] of query) {
    if (key === "or" || key === "and" || key === "not.or" || key === "not.and") checkLogicDepth(value);
    if (key === "or" || key === "and") parts.push(logic(t, key, value, params));
    else if (key === "not.or" || key === "not.and") parts.push(`NOT ${logic(t, key.slice(4) as "or" | "and", value, params)}`);
    else if (!RESERVED.has(key)) parts.push(condition(t, key, value, params));
  }
  return parts.length ? ` WHERE ${parts.join(" AND ")}` : "";
}

// select=*, or a list of columns, each optionally "alias:column".
export function selectList(t: Table, select: string | null): string {
  if (select === null || select.trim() === "" || select.trim() === "*") return "_t.*";
  return select
    .split(",")
    .map((item) => {
      const s = item.trim();
      if (s === "*") return "_t.*";
      const colon = s.indexOf(":");
      const alias = colon >= 0 ? s.slice(0, colon) : s;
      const name = colon >= 0 ? s.slice(colon + 1) : s;
      if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(alias)) throw parseError(`failed to parse select parameter (${s})`);
      return `${column(t, name)} AS ${quoteIdent(alias)}`;
    })
    .join(", ");
}

export function orderClause(t: Table, order: string | null): string {
  if (!order) return "";
  const items = order.split(",").map((item) => {
    const [name, ...mods] = item.trim().split(".");
    let sql = column(t, name);
    for (const m of mods) {
      if (m === "asc") sql += " ASC";
      else if (m === "desc") sql += " DESC";
      else if (m === "nullsfirst") sql += " NULLS FIRST";
      else if (m === "nullslast") sql += " NULLS LAST";
      else throw parseError(`failed to parse order (${item})`, `unknown modifier "${m}"`);
    }
    return sql;
  });
  return ` ORDER BY ${items.join(", ")}`;
}

function nonNegativeInt(name: string, value: string | null): number | null {
  if (value === null) return null;
  if (!/^\d{1,9}$/.test(value)) throw parseError(`failed to parse ${name} (${value})`);
  return Number(value);
}

export function limitClause(query: URLSearchParams, params: Params): { sql: string; offset: number } {
  const limit = nonNegativeInt("limit", query.get("limit"));
  const offset = nonNegativeInt("offset", query.get("offset")) ?? 0;
  let sql = "";
  if (limit !== null) sql += ` LIMIT ${params.add(limit)}`;
  if (offset) sql += ` OFFSET ${params.add(offset)}`;
  return { sql, offset };
}

export function columnList(t: Table, names: string[]): string[] {
  return names.map((n) => {
    if (!t.columns.has(n)) {
      throw new ApiError(400, "PGRST204", `Could not find the '${n}' column of '${t.name}' in the schema cache`);
    }
    return n;
  });
}

export function parseColumnsParam(value: string): string[] {
  return value.split(",").map((s) => unquote(s.trim())).filter((s) => s !== "");
}

export function conflictColumns(t: Table, value: string | null): string[] {
  const cols = value === null ? t.primaryKey : columnList(t, parseColumnsParam(value));
  const matches = t.uniqueKeys.some((k) => k.length === cols.length && k.every((c) => cols.includes(c)));
  if (cols.length === 0 || !matches) {
    throw new ApiError(400, "42P10", "there is no unique or exclusion constraint matching the ON CONFLICT columns");
  }
  return cols;
}

export interface Prefer {
  returnRepresentation: boolean;
  count: boolean;
  resolution: "merge" | "ignore" | null;
  missingDefault: boolean;
}

export function parsePrefer(header: string | undefined): Prefer {
  const p: Prefer = { returnRepresentation: false, count: false, resolution: null, missingDefault: false };
  for (const part of (header ?? "").split(",")) {
    const v = part.trim();
    if (v === "return=representation") p.returnRepresentation = true;
    else if (v === "count=exact" || v === "count=planned" || v === "count=estimated") p.count = true;
    else if (v === "resolution=merge-duplicates") p.resolution = "merge";
    else if (v === "resolution=ignore-duplicates") p.resolution = "ignore";
    else if (v === "missing=default") p.missingDefault = true;
  }
  return p;
}

export function tableRef(t: Table): string {
  return `public.${quoteIdent(t.name)}`;
}

// Rows of an insert or upsert body as one SQL source of the chosen columns.
export function insertSource(t: Table, rows: Record<string, unknown>[], cols: string[], prefer: Prefer, params: Params): string {
  const ref = tableRef(t);
  const quoted = cols.map(quoteIdent);
  const complete = rows.every((r) => cols.every((c) => Object.prototype.hasOwnProperty.call(r, c)));
  if (!prefer.missingDefault || complete) {
    return `SELECT ${quoted.map((c) => `_s.${c}`).join(", ")} FROM json_populate_recordset(NULL::${ref}, ${params.add(JSON.stringify(rows))}::json) _s`;
  }
  // A missing member takes the column's default: one VALUES row per body row.
  const values = rows.map((r) => {
    const p = params.add(JSON.stringify(r));
    const cells = cols.map((c) =>
      Object.prototype.hasOwnProperty.call(r, c) ? `(json_populate_record(NULL::${ref}, ${p}::json)).${quoteIdent(c)}` : "DEFAULT",
    );
    return `(${cells.join(", ")})`;
  });
  return `VALUES ${values.join(", ")}`;
}
