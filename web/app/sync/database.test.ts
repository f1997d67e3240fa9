// @vitest-environment node
import { describe, expect, it } from "vitest";
import { PAGE_SIZE, PAGES_AT_ONCE, readAllRows } from "./database";
import { FakeDatabase } from "./testing";

function tableOf(count: number): FakeDatabase {
  const db = new FakeDatabase();
  for (let i = 0; i < count; i++) db.table("T").push({ id: `r${String(i).padStart(5, "0")}`, n: i });
  return db;
}
const readAll = (db: FakeDatabase) => readAllRows(() => db.from("T").select("*").order("id", { ascending: true }));

describe("readAllRows", () => {
  it.each([
    // rows, pages asked for
    [0, 1],
    [999, 1],
    [1000, 1 + PAGES_AT_ONCE],
    [4500, 1 + PAGES_AT_ONCE],
    [5000, 1 + 2 * PAGES_AT_ONCE],
  ])("reads all %i rows in order, once each (%i pages asked for)", async (count, pages) => {
    const db = tableOf(count);
    const result = await readAll(db);
    expect(result.error).toBeNull();
    expect((result.data ?? []).map((row) => row.n)).toEqual(Array.from({ length: count }, (_, i) => i));
    expect(db.of("T", "select").map((r) => r.range![0] / PAGE_SIZE)).toEqual(Array.from({ length: pages }, (_, i) => i));
  });

  it("asks for the pages past the first one together, not one round trip each", async () => {
    const db = tableOf(4500);
    let inFlight = 0;
    let most = 0;
    db.beforeReply = async () => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight -= 1;
    };
    await readAll(db);
    expect(most).toBe(PAGES_AT_ONCE);
  });

  it.each([
    // rows, rows the caller expects, pages asked for in the first wave
    [1000, 1000, 2],
    [1000, 999, 1],
    [5000, 5000, 6],
    [50, 1_000_000, 20],
  ])("with %i rows and %i expected asks for %i pages at once, and still reads them all", async (count, expectedRows, wave) => {
    const db = tableOf(count);
    const waves: number[] = [];
    let inFlight = 0;
    db.beforeReply = async () => {
      inFlight += 1;
      waves.push(inFlight);
      await new Promise((r) => setTimeout(r, 5));
      inFlight -= 1;
    };
    const result = await readAllRows(() => db.from("T").select("*").order("id", { ascending: true }), { expectedRows });
    expect(result.data).toHaveLength(count);
    expect(Math.max(...waves.slice(0, wave))).toBe(wave);
    expect(db.of("T", "select").slice(0, wave).map((r) => r.range![0] / PAGE_SIZE)).toEqual(Array.from({ length: wave }, (_, i) => i));
  });

  it("fails on an error of a page it needs, and not on one past the last row", async () => {
    const needed = tableOf(2500);
    needed.failures.push({ table: "T", kind: "select", when: (_, range) => range?.[0] === 2 * PAGE_SIZE, reply: { message: "page lost" } });
    expect(await readAll(needed)).toEqual({ data: null, error: { message: "page lost" } });

    const thrown = tableOf(2500);
    thrown.failures.push({ table: "T", kind: "select", when: (_, range) => range?.[0] === PAGE_SIZE, reply: new TypeError("Failed to fetch") });
    await expect(readAll(thrown)).rejects.toThrow("Failed to fetch");

    const beyond = tableOf(1500);
    beyond.failures.push({ table: "T", kind: "select", when: (_, range) => (range?.[0] ?? 0) >= 2 * PAGE_SIZE, reply: new TypeError("Failed to fetch") });
    const result = await readAll(beyond);
    expect(result.data).toHaveLength(1500);
  });
});
