// The stand-in's slow-network setting: every HTTP request waits before it is handled.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { configFromEnv } from "../local/config.ts";
import { raw, startHarness, taskRow, uid, type Harness } from "./harness.ts";

const SECRET = "s".repeat(32);

describe("the latency setting from the environment", () => {
  it("is 0 unless set, and refuses what is not a whole number of milliseconds", () => {
    const cases: [string | undefined, number | "error"][] = [
      [undefined, 0],
      ["", 0],
      ["0", 0],
      [" 50 ", 50],
      ["60000", 60000],
      ["60001", "error"],
      ["-5", "error"],
      ["1.5", "error"],
      ["50ms", "error"],
      ["1e3", "error"],
    ];
    for (const [value, expected] of cases) {
      const env = { Q7_JWT_SECRET: SECRET, ...(value === undefined ? {} : { Q7_CLOUD_LATENCY_MS: value }) };
      if (expected === "error") assert.throws(() => configFromEnv(env), /Q7_CLOUD_LATENCY_MS/, String(value));
      else assert.equal(configFromEnv(env).latencyMs, expected, String(value));
    }
  });
});

describe("a stand-in with latency", () => {
  const LATENCY = 150;
  let h: Harness;
  before(async () => {
    h = await startHarness({ latencyMs: LATENCY });
  });
  after(async () => {
    await h.close();
  });

  const timed = async <T>(run: () => Promise<T>): Promise<[T, number]> => {
    const t0 = performance.now();
    const out = await run();
    return [out, performance.now() - t0];
  };

  it("delays every request, reads, writes, errors and preflights alike, and still answers each", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const id = uid();
    const [written, writeMs] = await timed(async () => c.from("Q7_tasks").upsert(taskRow(code, id), { onConflict: "client_id" }).select("client_id"));
    assert.equal(written.error, null);
    assert.deepEqual(written.data, [{ client_id: id }]);
    const [read, readMs] = await timed(async () => c.from("Q7_tasks").select("client_id").eq("sync_code", code));
    assert.deepEqual(read.data, [{ client_id: id }]);
    const [refused, refusedMs] = await timed(() => raw(h, "/rest/v1/Q7_tasks?select=*", { key: null }));
    assert.equal(refused.status, 401);
    const [preflight, preflightMs] = await timed(() =>
      raw(h, "/rest/v1/Q7_tasks", { method: "OPTIONS", headers: { Origin: "q7://localhost", "Access-Control-Request-Method": "POST" } }),
    );
    assert.equal(preflight.status, 204);
    for (const [what, ms] of [["write", writeMs], ["read", readMs], ["refusal", refusedMs], ["preflight", preflightMs]] as const) {
      assert.ok(ms >= LATENCY - 5, `${what} took ${ms.toFixed(0)} ms, less than the latency`);
    }
  });

  it("delays each request on its own: requests sent together all answer, none is lost or mixed up", async () => {
    const code = await h.newCode();
    const c = h.client(code);
    const ids = Array.from({ length: 8 }, () => uid());
    const results = await Promise.all(ids.map((id) => c.from("Q7_tasks").upsert(taskRow(code, id), { onConflict: "client_id" }).select("client_id")));
    assert.deepEqual(results.map((r) => r.data?.[0]?.client_id), ids);
  });
});
