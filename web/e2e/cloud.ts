// The page layer's stand-in and SQL on its database (one helper for both test layers).
export { cloudUrl, cloudExec, cloudQuery, newSyncCode, sqlLiteral } from "../../tests/e2e/lib/cloud.mjs";
