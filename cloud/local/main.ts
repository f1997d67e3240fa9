// Entry point: node --import tsx local/main.ts (settings from the environment).
import { configFromEnv } from "./config.ts";
import { logError, logInfo } from "./log.ts";
import { startStandIn } from "./server.ts";

const cfg = configFromEnv();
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
