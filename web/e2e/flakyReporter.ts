import type { Reporter, TestCase } from "vitest/node";

/**
 * Names each page test that passed only on its retry, with what its first try
 * said, at the end of the run: a retry keeps a noisy machine from failing the
 * layer, and this keeps the flake in sight.
 */
export default class FlakyReporter implements Reporter {
  private readonly flaky: string[] = [];

  onTestCaseResult(testCase: TestCase): void {
    if (!testCase.diagnostic()?.flaky) return;
    const said = (testCase.result().errors ?? []).map((error) => error.message.split("\n")[0]).join(" | ");
    this.flaky.push(`${testCase.module.moduleId.replace(/^.*\/e2e\//, "e2e/")} > ${testCase.fullName}: ${said}`);
  }

  onTestRunEnd(): void {
    for (const line of this.flaky) console.log(`page test passed only on a retry: ${line}`);
  }
}
