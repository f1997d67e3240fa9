// The program lets WebDriver drive its page only when started for automation.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchShell, sleep, startDesktop, startDriver } from './lib/shell.mjs';

describe('automation', () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => {
    await desktop?.stop();
  });

  // Absent, or anything but "1": the page loads, and no session ever starts.
  for (const [what, env] of [
    ['unset', {}],
    ['"0"', { Q7_AUTOMATION: '0' }],
    ['"true"', { Q7_AUTOMATION: 'true' }],
  ]) {
    test(`with Q7_AUTOMATION ${what} the driver gets no session`, async () => {
      const driver = await startDriver(desktop, { env: { ...env, Q7_REPORT_READY: '1' } });
      try {
        let settled = null;
        driver.requestSession().then(
          () => (settled = 'session'),
          (error) => (settled = `refused: ${error.message}`),
        );
        await driver.stdout.waitForLine(/^\[framework\] page ready$/, 30000);
        // Long after the page is up, a session would have started by now.
        await sleep(3000);
        assert.notEqual(settled, 'session');
      } finally {
        await driver.stop();
      }
    });
  }

  test('with Q7_AUTOMATION=1 the driver runs script in the page', async () => {
    const shell = await launchShell(desktop);
    try {
      assert.equal(await shell.execute('return typeof window.__Q7_SHELL__'), 'object');
    } finally {
      await shell.stop();
    }
  });
});
