import { describe, expect, it } from "vitest";
import { rollForward } from "./recurrence";
import { reminder } from "./testing";

const at = (text: string) => Date.parse(text);

describe("moving a repeating reminder to its first time at or after now", () => {
  it.each([
    { frequency: "daily", fire: "2026-01-01T08:00:00Z", now: "2026-01-31T09:00:00Z", next: "2026-02-01T08:00:00.000Z" },
    { frequency: "daily", fire: "2026-01-01T08:00:00Z", now: "2026-01-31T08:00:00Z", next: "2026-01-31T08:00:00.000Z" },
    { frequency: "weekly", fire: "2026-01-01T08:00:00Z", now: "2026-01-09T00:00:00Z", next: "2026-01-15T08:00:00.000Z" },
    { frequency: "biweekly", fire: "2026-01-01T08:00:00Z", now: "2026-01-02T00:00:00Z", next: "2026-01-15T08:00:00.000Z" },
    // 30 days, not a calendar month, as the shell steps it.
    { frequency: "monthly", fire: "2026-01-31T10:00:00Z", now: "2026-02-01T00:00:00Z", next: "2026-03-02T10:00:00.000Z" },
    // Friday 09:00 UTC, now Saturday: Monday.
    { frequency: "weekdays", fire: "2026-01-02T09:00:00Z", now: "2026-01-03T12:00:00Z", next: "2026-01-05T09:00:00.000Z" },
    // A first time on a Saturday, weeks ago: the next UTC weekday.
    { frequency: "weekdays", fire: "2025-12-06T09:00:00Z", now: "2026-01-09T10:00:00Z", next: "2026-01-12T09:00:00.000Z" },
    { frequency: "weekdays", fire: "2025-12-06T09:00:00Z", now: "2026-01-07T08:00:00Z", next: "2026-01-07T09:00:00.000Z" },
  ])("$frequency from $fire at $now: $next", ({ frequency, fire, now, next }) => {
    const result = rollForward(reminder({ taskClientId: "t", fireDate: fire, recurrence: { frequency } }), at(now));
    expect(result.kind).toBe("rolled");
    if (result.kind === "rolled") expect(result.reminder.fireDate).toBe(next);
  });

  it.each([
    { name: "a future time", fire: "2026-02-01T00:00:00Z", recurrence: { frequency: "daily" } },
    { name: "an unknown frequency", fire: "2026-01-01T00:00:00Z", recurrence: { frequency: "hourly" } },
    { name: "no repeat", fire: "2026-01-01T00:00:00Z", recurrence: undefined },
    { name: "an unreadable time", fire: "soon", recurrence: { frequency: "daily" } },
  ])("leaves $name unchanged", ({ fire, recurrence }) => {
    expect(rollForward(reminder({ taskClientId: "t", fireDate: fire, recurrence }), at("2026-01-10T00:00:00Z")).kind).toBe(
      "unchanged",
    );
  });

  it.each([
    { end: "2026-01-11T08:00:00Z", kind: "rolled" },
    { end: "2026-01-11T07:59:59Z", kind: "ended" },
  ])("with the end date $end the result is $kind", ({ end, kind }) => {
    const r = reminder({ taskClientId: "t", fireDate: "2026-01-01T08:00:00Z", recurrence: { frequency: "daily", endDate: end } });
    expect(rollForward(r, at("2026-01-10T09:00:00Z")).kind).toBe(kind);
  });
});
