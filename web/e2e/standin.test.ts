import { describe, expect, it } from "vitest";
import { cloudQuery, cloudUrl, sqlLiteral } from "./cloud";

// The layer's stand-in answers at the address the page is built with, and its
// database is the one the SQL helper reads.
describe("test stand-in", () => {
  it("answers at the page's build address and shares its database with the SQL helper", async () => {
    expect(cloudUrl).toBe("http://127.0.0.1:54321");
    const health = await fetch(`${cloudUrl}/health`);
    expect(health.ok).toBe(true);
    const [row] = cloudQuery<{ t: string; n: number }>(`SELECT ${sqlLiteral("it's")} AS t, 1 + 1 AS n`);
    expect(row).toEqual({ t: "it's", n: 2 });
    const tables = cloudQuery<{ name: string }>(
      "SELECT tablename AS name FROM pg_tables WHERE schemaname = 'public' AND tablename = 'Q7_tasks'",
    );
    expect(tables).toHaveLength(1);
  });
});
