// Whole-line logging with sync codes removed. Every line the stand-in
// writes passes through redact(), so a code in a URL, row or error never
// reaches a log.

const CODE_FORM = /\b[A-Za-z0-9]{4}(?:-[A-Za-z0-9]{4}){1,3}\b/g;
const CODE_FIELDS = /((?:sync_code|x-sync-code|p_sync_code|p_new_sync_code|p_old_sync_code|oldCode|newCode|old_code|new_code)["']?\s*[:=]\s*(?:eq\.)?["']?)[^"'&,\s)}]+/gi;

export function redact(text: string): string {
  return text.replace(CODE_FIELDS, "$1***").replace(CODE_FORM, "***");
}

let quiet = false;
export function setQuiet(value: boolean): void {
  quiet = value;
}

export function logInfo(line: string): void {
  if (!quiet) process.stdout.write(`[cloud] ${redact(line)}\n`);
}

export function logError(line: string): void {
  process.stderr.write(`[cloud] ${redact(line)}\n`);
}
