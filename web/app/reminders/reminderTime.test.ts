// Runs under several time zones (scripts/test-web): TZ=UTC, Asia/Tokyo, Europe/Berlin.
import { describe, expect, it } from "vitest";
import { formatReminderTime, localDateText, localTimeText, parseLocalDateTime, quickOptionFireTime, reminderQuickOptions } from "./reminderTime";

const option = (label: string) => reminderQuickOptions.find((o) => o.label === label)!;

describe("quick options", () => {
  it.each([
    { label: "In 10 minutes", minutes: 10 },
    { label: "In 30 minutes", minutes: 30 },
    { label: "In 1 hour", minutes: 60 },
    { label: "In 3 hours", minutes: 180 },
  ])("$label is now + $minutes minutes", ({ label, minutes }) => {
    const now = new Date(2026, 5, 1, 12, 34, 56, 789);
    expect(quickOptionFireTime(option(label), now)!.getTime() - now.getTime()).toBe(minutes * 60_000);
  });

  it.each([
    { name: "at 23:59", now: new Date(2026, 5, 1, 23, 59), day: new Date(2026, 5, 2) },
    { name: "at 00:01", now: new Date(2026, 5, 1, 0, 1), day: new Date(2026, 5, 2) },
    { name: "at the end of a month", now: new Date(2026, 0, 31, 18, 0), day: new Date(2026, 1, 1) },
    // The spring and autumn clock changes of central Europe.
    { name: "before a spring clock change", now: new Date(2026, 2, 28, 23, 59), day: new Date(2026, 2, 29) },
    { name: "before an autumn clock change", now: new Date(2026, 9, 24, 22, 0), day: new Date(2026, 9, 25) },
  ])("Tomorrow 9 AM $name is 09:00 local of the next day", ({ now, day }) => {
    const fire = quickOptionFireTime(option("Tomorrow 9 AM"), now)!;
    expect(localDateText(fire)).toBe(localDateText(day));
    expect(localTimeText(fire)).toBe("09:00");
    expect(fire.getSeconds() + fire.getMilliseconds()).toBe(0);
  });

  it("Custom... gives no time", () => {
    expect(quickOptionFireTime(option("Custom..."), new Date())).toBeNull();
  });
});

describe("the form's local date and time", () => {
  it("shows the local date of a fire time at 00:30 local, also east of UTC", () => {
    const fire = new Date(2026, 6, 15, 0, 30);
    expect(localDateText(new Date(fire.toISOString()))).toBe("2026-07-15");
    expect(localTimeText(new Date(fire.toISOString()))).toBe("00:30");
  });

  it("reads the texts as local time", () => {
    expect(parseLocalDateTime("2026-07-15", "00:30")!.getTime()).toBe(new Date(2026, 6, 15, 0, 30).getTime());
  });

  it.each(["", "2026-02-31", "2026-13-01", "15.07.2026"])("refuses the date %j", (date) => {
    expect(parseLocalDateTime(date, "10:00")).toBeNull();
  });

  it.each(["", "24:00", "9:5", "085", "12345", "7"])("refuses the time %j", (time) => {
    expect(parseLocalDateTime("2026-07-15", time)).toBeNull();
  });
});

describe("the summary", () => {
  const now = new Date(2026, 4, 20, 23, 0);
  it.each([
    { fire: new Date(2026, 4, 20, 23, 45), starts: "Today at " },
    { fire: new Date(2026, 4, 21, 0, 15), starts: "Tomorrow at " },
  ])("names the local day: $starts", ({ fire, starts }) => {
    expect(formatReminderTime(fire, now).startsWith(starts)).toBe(true);
  });

  it("gives month and day for a later date", () => {
    expect(formatReminderTime(new Date(2026, 5, 3, 8, 5), now)).toMatch(/Jun.*3.*08.05/);
  });
});
