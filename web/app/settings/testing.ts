// An in-memory settings table for unit tests: reads and writes each take a
// few turns of the event loop, so saves that overlap would lose members.
import type { DbError, SettingsRow, SettingsTable } from "./settingsSync";

export class FakeSettingsTable implements SettingsTable {
  rows = new Map<string, Record<string, unknown>>();
  readFailure: DbError | null = null;
  writeFailure: DbError | null = null;
  reads = 0;
  writes: SettingsRow[] = [];

  private static key(code: string, platform: string): string {
    return `${code}\u0000${platform}`;
  }

  private static later<T>(value: () => T): Promise<T> {
    return new Promise((resolve) => setTimeout(() => resolve(value()), 3));
  }

  row(code: string, platform = "windows"): Record<string, unknown> | undefined {
    return this.rows.get(FakeSettingsTable.key(code, platform));
  }

  put(row: { sync_code: string; platform: string; [column: string]: unknown }): void {
    this.rows.set(FakeSettingsTable.key(row.sync_code, row.platform), { ...row });
  }

  read(code: string, platform: string) {
    this.reads += 1;
    const failure = this.readFailure;
    const found = this.row(code, platform);
    return FakeSettingsTable.later(() => {
      if (failure) return { data: null, error: failure };
      if (!found) return { data: null, error: { code: "PGRST116", message: "JSON object requested, multiple (or no) rows returned" } };
      return { data: { ...found }, error: null };
    });
  }

  upsert(row: SettingsRow) {
    const failure = this.writeFailure;
    return FakeSettingsTable.later(() => {
      if (failure) return { data: null, error: failure };
      this.writes.push(row);
      this.put({ ...row });
      return { data: [{ ...row }], error: null };
    });
  }
}

/** A logger that keeps every line as text, for checks on what was logged. */
export function recordingLog() {
  const lines: string[] = [];
  const record =
    (level: string) =>
    (...args: unknown[]) =>
      lines.push(`${level} ${args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" ")}`);
  return { lines, log: record("log"), warn: record("warn"), error: record("error") };
}
