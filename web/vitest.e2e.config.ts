import { defineConfig } from "vitest/config";

// Page tests: the built export in Debian's Chromium, one file at a time. A test
// gets one retry, since a browser on a loaded machine can miss a beat; one that
// needs it is named at the end of the run (e2e/flakyReporter.ts).
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    retry: 1,
    reporters: ["default", "./e2e/flakyReporter.ts"],
  },
});
