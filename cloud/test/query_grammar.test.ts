// Properties of the table API's query grammar over generated queries: every query
// gives SQL or the API's own 4xx error, identifiers come only from the catalogue,
// and values reach SQL only as bound parameters.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import fc from "fast-check";
import type { Table } from "../local/catalog.ts";
import { ApiError } from "../local/errors.ts";
import { conflictColumns, limitClause, orderClause, Params, parseColumnsParam, selectList, whereClause } from "../local/rest.ts";

const COLUMNS = ["id", "client_id", "sync_code", "text", "sort_order", "is_pinned", "updated_at", "deleted"];
const table: Table = {
  name: "Q7_tasks",
  columns: new Map(COLUMNS.map((name) => [name, { name, type: "text", udt: "text" }])),
  columnOrder: COLUMNS,
  uniqueKeys: [["id"], ["client_id"]],
  primaryKey: ["id"],
};

// What generated SQL may hold once catalogue columns, aliases and parameters are
// taken out: keywords, operators and punctuation, nothing a caller wrote.
const COLUMN_REF = new RegExp(`_t\\.(?:${COLUMNS.map((c) => `"${c}"`).join("|")})`, "g");
const LEFTOVER_OK = /^(?:\s|\$\d+|::text|_t\.\*|"[A-Za-z_][A-Za-z0-9_]*"|WHERE|AND|OR|NOT|IS|NULL|TRUE|FALSE|UNKNOWN|I?LIKE|ANY|ORDER|BY|ASC|DESC|NULLS|FIRST|LAST|LIMIT|OFFSET|AS|<>|>=|<=|=|<|>|\(|\)|,)*$/;

function onlyGrammar(sql: string): boolean {
  return LEFTOVER_OK.test(sql.replace(COLUMN_REF, " "));
}

// Pieces from the grammar mixed with arbitrary text, so generated queries reach deep
// into the parser and also past its edges.
const word = fc.oneof(
  fc.constantFrom(...COLUMNS, "nope", "*", "and", "or", "not", "is", "in", "eq", "like", "ilike", "gt", "asc", "desc", "nullsfirst", "null", "true"),
  fc.string({ maxLength: 6 }),
  fc.constantFrom("'", '"', "\\", ";", "--", "$1", "(", ")", ",", ".", ":", "%", "\u0000", "é", "\ud83d\ude00"),
);
const fragment = fc.array(word, { maxLength: 12 }).map((parts) => parts.join(fc.sample(fc.constantFrom(".", ",", "", "(", ")"), 1)[0]));
const filterValue = fc.oneof(
  fragment,
  fc.tuple(fc.constantFrom("eq", "neq", "lt", "like", "ilike", "is", "not.eq", "in"), fc.string({ maxLength: 20 })).map(([op, v]) => (op === "in" ? `in.(${v})` : `${op}.${v}`)),
);
const query = fc.array(
  fc.tuple(fc.oneof(fc.constantFrom(...COLUMNS, "or", "and", "not.or", "select", "order", "limit", "offset"), fc.string({ maxLength: 8 })), filterValue),
  { maxLength: 6 },
);

function expectGrammarOrApiError(run: () => string): void {
  try {
    const sql = run();
    assert.ok(onlyGrammar(sql), `SQL beyond the grammar: ${sql}`);
  } catch (e) {
    if (!(e instanceof ApiError)) throw e;
    assert.ok(e.status >= 400 && e.status < 500, `status ${e.status}`);
    assert.equal(typeof e.message, "string");
  }
}

describe("query grammar properties", () => {
  it("filters and logic trees give grammar-only SQL or a 4xx API error", () => {
    fc.assert(
      fc.property(query, (pairs) => {
        const search = new URLSearchParams(pairs);
        expectGrammarOrApiError(() => whereClause(table, search, new Params()));
      }),
      { numRuns: 3000 },
    );
  });

  it("select, order, limit and on_conflict give grammar-only SQL or a 4xx API error", () => {
    fc.assert(
      fc.property(fragment, fc.string({ maxLength: 12 }), (text, number) => {
        expectGrammarOrApiError(() => selectList(table, text));
        expectGrammarOrApiError(() => orderClause(table, text));
        expectGrammarOrApiError(() => limitClause(new URLSearchParams({ limit: number, offset: number }), new Params()).sql);
        try {
          for (const col of conflictColumns(table, text)) assert.ok(COLUMNS.includes(col), `not a column: ${col}`);
        } catch (e) {
          if (!(e instanceof ApiError)) throw e;
        }
      }),
      { numRuns: 3000 },
    );
  });

  it("binds every filter value as it was written, never into the SQL text", () => {
    fc.assert(
      fc.property(fc.constantFrom(...COLUMNS), fc.string({ minLength: 1, maxLength: 40 }), (col, value) => {
        const params = new Params();
        const sql = whereClause(table, new URLSearchParams([[col, `eq.${value}`]]), params);
        assert.equal(sql, ` WHERE _t."${col}" = $1`);
        const unquoted = value.length >= 2 && value.startsWith('"') && value.endsWith('"') ? value.slice(1, -1).replace(/\\(.)/g, "$1") : value;
        assert.deepEqual(params.values, [unquoted]);
      }),
      { numRuns: 2000 },
    );
  });

  it("reads a columns list back as written", () => {
    fc.assert(
      fc.property(fc.uniqueArray(fc.constantFrom(...COLUMNS), { minLength: 1 }), (cols) => {
        assert.deepEqual(parseColumnsParam(cols.join(",")), cols);
        assert.deepEqual(parseColumnsParam(cols.map((c) => `"${c}"`).join(", ")), cols);
      }),
    );
  });

  it("answers logic trees nested deep with SQL up to a limit, then a 400 error, not a crash", () => {
    const tree = (depth: number) => `(${"or(".repeat(depth)}id.eq.1${")".repeat(depth)})`;
    assert.match(whereClause(table, new URLSearchParams([["or", tree(30)]]), new Params()), /^ WHERE \(+_t\."id" = \$1\)+$/);
    for (const depth of [40, 20000]) {
      assert.throws(
        () => whereClause(table, new URLSearchParams([["not.and", tree(depth)]]), new Params()),
        (e: unknown) => e instanceof ApiError && e.status === 400,
      );
    }
  });
});
