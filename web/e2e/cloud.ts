// The page layer's stand-in and SQL on its database (one helper for both test layers).
export { cloudUrl, cloudExec, cloudQuery, newSyncCode, sqlLiteral } from "../../tests/e2e/lib/cloud.mjs";

import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";

/** Stops the layer's stand-in (PostgreSQL stays up); returns its restart. */
export function stopStandIn(): () => void {
  const runDir = process.env.Q7_CLOUD_RUN_DIR;
  if (!runDir) throw new Error("no test stand-in: run the layer through scripts/test-page");
  const pid = Number(execFileSync("cat", [join(runDir, "standin.pid")]).toString().trim());
  process.kill(pid, "SIGTERM");
  for (let i = 0; i < 50; i++) {
    try {
      process.kill(pid, 0);
    } catch {
      break;
    }
    execFileSync("sleep", ["0.1"]);
  }
  return () => execFileSync("bash", [resolve(__dirname, "..", "..", "scripts", "cloud-up")], { stdio: "ignore" });
}
