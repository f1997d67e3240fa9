import { beforeEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "@/app/tasks/testing";
import { createSettingsSync } from "./settingsSync";
import { FakeSettingsTable, recordingLog } from "./testing";

const CODE = "Ab3dEf7hJk9mNp2q";
const NOW = Date.parse("2026-03-04T05:06:07.089Z");

function setup() {
  const table = new FakeSettingsTable();
  const storage = new MemoryStorage();
  const log = recordingLog();
  const sync = createSettingsSync({ table, storage: () => storage, now: () => NOW, log });
  return { table, storage, log, sync };
}

const FULL_ROW = {
  sync_code: CODE,
  platform: "windows",
  theme: "dark",
  font_size: "large",
  undo_delete: false,
  flat_view: true,
  hide_empty_list: true,
  hide_task_box: false,
};

describe("saveSettingsToDatabase", () => {
  let f: ReturnType<typeof setup>;
  beforeEach(() => {
    f = setup();
  });

  it("a single member keeps the other stored columns", async () => {
    f.table.put(FULL_ROW);
    await f.sync.saveSettingsToDatabase(CODE, { theme: "light" });
    expect(f.table.row(CODE)).toEqual({ ...FULL_ROW, theme: "light", updated_at: "2026-03-04T05:06:07.089Z" });
  });

  it("for a code without a row, creates it with the other columns null", async () => {
    await f.sync.saveSettingsToDatabase(CODE, { hideEmptyList: true });
    expect(f.table.row(CODE)).toEqual({
      sync_code: CODE,
      platform: "windows",
      theme: null,
      font_size: null,
      undo_delete: null,
      flat_view: null,
      hide_empty_list: true,
      hide_task_box: null,
      updated_at: "2026-03-04T05:06:07.089Z",
    });
  });

  it("a member given as null is written as null; an empty text becomes null", async () => {
    f.table.put(FULL_ROW);
    await f.sync.saveSettingsToDatabase(CODE, { theme: null, fontSize: "" });
    expect(f.table.row(CODE)).toMatchObject({ theme: null, font_size: null, undo_delete: false });
  });

  it("an empty call renews the time stamp only", async () => {
    f.table.put({ ...FULL_ROW, updated_at: "2020-01-01T00:00:00.000Z" });
    await f.sync.saveSettingsToDatabase(CODE, {});
    expect(f.table.row(CODE)).toEqual({ ...FULL_ROW, updated_at: "2026-03-04T05:06:07.089Z" });
  });

  it("stored columns of the wrong type are not carried over", async () => {
    f.table.put({ ...FULL_ROW, theme: 7, undo_delete: "yes", hide_task_box: true });
    await f.sync.saveSettingsToDatabase(CODE, { fontSize: "small" });
    expect(f.table.row(CODE)).toMatchObject({ theme: null, undo_delete: null, hide_task_box: true, font_size: "small" });
  });

  it("a failed read other than 'no row' writes nothing", async () => {
    f.table.put(FULL_ROW);
    f.table.readFailure = { code: "57014", message: "canceling statement due to statement timeout" };
    await f.sync.saveSettingsToDatabase(CODE, { theme: "light" });
    expect(f.table.writes).toEqual([]);
    expect(f.table.row(CODE)).toEqual(FULL_ROW);
    expect(f.log.lines.some((l) => l.startsWith("error") && l.includes("57014"))).toBe(true);
  });

  it.each([null, undefined, ""])("without a sync code (%j) nothing is read or written", async (code) => {
    await f.sync.saveSettingsToDatabase(code, { theme: "dark" });
    expect(f.table.reads).toBe(0);
    expect(f.log.lines).toContain("warn [SETTINGS_SYNC] No sync code provided, skipping database save");
  });

  it("saves made at once run in order and end in one row holding all of them", async () => {
    await Promise.all([
      f.sync.saveSettingsToDatabase(CODE, { theme: "dark" }),
      f.sync.saveSettingsToDatabase(CODE, { fontSize: "large" }),
      f.sync.saveSettingsToDatabase(CODE, { undoDelete: false }),
    ]);
    expect(f.table.row(CODE)).toMatchObject({ theme: "dark", font_size: "large", undo_delete: false });
  });

  it("a failed write resolves, logs, and the next save still runs", async () => {
    f.table.writeFailure = { code: "42501", message: "permission denied", details: `row ${CODE}` } as never;
    await expect(f.sync.saveSettingsToDatabase(CODE, { theme: "dark" })).resolves.toBeUndefined();
    f.table.writeFailure = null;
    await f.sync.saveSettingsToDatabase(CODE, { theme: "light" });
    expect(f.table.row(CODE)).toMatchObject({ theme: "light" });
    expect(f.log.lines.some((l) => l.includes("Failed to save settings to database") && l.includes("42501"))).toBe(true);
  });

  it("a table that throws is logged and the save resolves", async () => {
    const log = recordingLog();
    const sync = createSettingsSync({
      table: { read: () => Promise.reject(new Error("socket hang up")), upsert: () => Promise.reject(new Error("x")) },
      log,
    });
    await expect(sync.saveSettingsToDatabase(CODE, { theme: "dark" })).resolves.toBeUndefined();
    expect(log.lines.some((l) => l.includes("Exception saving settings to database") && l.includes("socket hang up"))).toBe(true);
  });

  it("no log line carries the sync code", async () => {
    f.table.put(FULL_ROW);
    await f.sync.saveSettingsToDatabase(CODE, { theme: "light" });
    f.table.writeFailure = { code: "23505", message: "duplicate key" };
    await f.sync.saveSettingsToDatabase(CODE, { theme: "dark" });
    await f.sync.syncAllSettingsToDatabase(CODE);
    expect(f.log.lines.length).toBeGreaterThan(3);
    for (const line of f.log.lines) expect(line).not.toContain(CODE);
  });
});

describe("syncAllSettingsToDatabase", () => {
  it.each([
    [
      "nothing stored",
      {},
      { theme: null, font_size: null, undo_delete: true, flat_view: false, hide_empty_list: false, hide_task_box: false },
    ],
    [
      "every setting switched",
      { theme: "dark", fontSize: "small", yoloMode: "true", flatView: "true", showEmptyLists: "false", hideTaskBox: "true" },
      { theme: "dark", font_size: "small", undo_delete: false, flat_view: true, hide_empty_list: true, hide_task_box: true },
    ],
    [
      "texts other than true and false",
      { theme: "", yoloMode: "TRUE", flatView: "1", showEmptyLists: "no", hideTaskBox: "yes" },
      { theme: null, undo_delete: true, flat_view: false, hide_empty_list: false, hide_task_box: false },
    ],
  ])("%s: replaces every column", async (_name, stored, expected) => {
    const f = setup();
    f.table.put(FULL_ROW);
    for (const [key, value] of Object.entries(stored)) f.storage.setItem(key, value);
    await f.sync.syncAllSettingsToDatabase(CODE);
    expect(f.table.row(CODE)).toMatchObject(expected);
  });

  it("under a platform of its own, the windows row stays", async () => {
    const f = setup();
    f.table.put(FULL_ROW);
    await f.sync.syncAllSettingsToDatabase(CODE, "linux");
    expect(f.table.row(CODE)).toEqual(FULL_ROW);
    expect(f.table.row(CODE, "linux")).toMatchObject({ platform: "linux", theme: null });
  });
});
