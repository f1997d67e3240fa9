// @vitest-environment node
import { describe, expect, it } from "vitest";
import { quietLog } from "@/app/tasks/testing";
import type { DbResult } from "./database";
import { RENEW_BEFORE_MS, RealtimeTokenHolder } from "./realtimeToken";
import { REDACTED, redact, redactText } from "./redact";

const TOKEN = (n: number) => `eyJhbGciOiJIUzI1NiJ9.eyJzeW5jX2NvZGUiOiJBQkNELUVGR0giLCJuIjo${n}fQ.c2lnbmF0dXJl${n}`;

function holderFixture(replies: (DbResult<unknown> | Error)[]) {
  const clock = { now: 1_000_000 };
  const log = quietLog();
  let calls = 0;
  const holder = new RealtimeTokenHolder({
    fetchToken: async () => {
      const reply = replies[Math.min(calls++, replies.length - 1)];
      if (reply instanceof Error) throw reply;
      return reply;
    },
    now: () => clock.now,
    log,
  });
  return { holder, clock, log, calls: () => calls };
}

const ok = (n: number, lifetime = 600): DbResult<unknown> => ({ data: { token: TOKEN(n), expires_in: lifetime, expires_at: 1 }, error: null });

describe("RealtimeTokenHolder", () => {
  it("fetches once for callers asking at once, keeps the token, and renews it when little time is left", async () => {
    const f = holderFixture([ok(1), ok(2)]);
    expect(await Promise.all([f.holder.current(), f.holder.current()])).toEqual([TOKEN(1), TOKEN(1)]);
    expect(f.calls()).toBe(1);
    f.clock.now += 600_000 - RENEW_BEFORE_MS - 1;
    expect(await f.holder.current()).toBe(TOKEN(1));
    f.clock.now += 2;
    expect(await f.holder.current()).toBe(TOKEN(2));
    expect(f.calls()).toBe(2);
  });

  it("keeps a token while it lasts when renewal fails, then answers none; never logs one", async () => {
    const failures: [string, DbResult<unknown> | Error][] = [
      ["an error reply", { data: null, error: { message: "the request does not present this sync code", code: "42501" } }],
      ["a thrown network failure", new TypeError("Failed to fetch")],
      ["a reply without a token", { data: { expires_in: 600 }, error: null }],
      ["a reply without a lifetime", { data: { token: TOKEN(9) }, error: null }],
    ];
    for (const [name, failure] of failures) {
      const f = holderFixture([ok(1), failure]);
      expect(await f.holder.current(), name).toBe(TOKEN(1));
      f.clock.now += 590_000; // ten seconds left
      expect(await f.holder.current(), name).toBe(TOKEN(1));
      f.clock.now += 10_000;
      expect(await f.holder.current(), name).toBeNull();
      expect(f.log.lines.some((line) => line.includes("Could not get a realtime token")), name).toBe(true);
      expect(f.log.lines.join("\n"), name).not.toContain("eyJ");
    }
    const never = holderFixture([new TypeError("Failed to fetch")]);
    expect(await never.holder.current()).toBeNull();
  });

  it("times a token from its arrival, so a device clock hours off still renews on time", async () => {
    const f = holderFixture([ok(1, 600), ok(2, 600)]);
    f.clock.now = Date.parse("2031-01-01T00:00:00Z"); // expires_at in the reply lies years behind
    expect(await f.holder.current()).toBe(TOKEN(1));
    f.clock.now += 60_000;
    expect(await f.holder.current()).toBe(TOKEN(1));
    expect(f.calls()).toBe(1);
  });
});

describe("redact", () => {
  it("takes tokens out of texts and token members out of values", () => {
    expect(redactText(`join failed with ${TOKEN(3)} on the socket`)).toBe(`join failed with ${REDACTED} on the socket`);
    expect(redact({ access_token: "opaque", token: TOKEN(4), nested: { message: `Bearer ${TOKEN(5)}` } })).toEqual({
      access_token: REDACTED,
      token: REDACTED,
      nested: { message: `Bearer ${REDACTED}` },
    });
  });
});
