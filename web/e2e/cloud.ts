// The page layer's stand-in and SQL on its database (one helper for both test layers).
export { cloudUrl, cloudExec, cloudQuery, sqlLiteral } from "../../tests/e2e/lib/cloud.mjs";
