// Entry point: node --import tsx local/main.ts (settings from the environment).
import { configFromEnv, type StandInConfig } from "./config.ts";
import { logError, logInfo } from "./log.ts";
import { startStandIn } from "./server.ts";

let cfg: StandInConfig;
try {
  cfg = configFromEnv();
} catch (e) {
  // A setting the operator must change: its message alone, no stack.
  logError(`stand-in failed to start: ${(e as Error).message}`);
  process.exit(1);
}
startStandIn(cfg)
  .then((s) => {
    logInfo(`stand-in listening on ${s.url}`);
    const stop = (): void => {
      s.close().finally(() => process.exit(0));
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
  })
  .catch((e: unknown) => {
    logError(`stand-in failed to start: ${(e as Error).message}`);
    process.exit(1);
  });
