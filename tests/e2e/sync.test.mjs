// One sync round trip in the real program: tasks typed in one instance appear
// in a second instance (another HOME) on the same code, through the layer's
// stand-in; neither console ever shows the code.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { cloudQuery, newSyncCode, sqlLiteral } from './lib/cloud.mjs';
import { launchShell, startDesktop, waitFor } from './lib/shell.mjs';

describe('sync between two instances', () => {
  let desktop;
  const shells = [];
  const code = newSyncCode();

  async function instance() {
    const shell = await launchShell(desktop);
    shells.push(shell);
    await shell.execute('localStorage.setItem("syncCode", arguments[0]); location.reload(); return true;', [code]);
    await waitFor(async () => (await shell.execute('return !!document.querySelector("input[data-task-input]") && document.readyState')) === 'complete', {
      timeoutMs: 20000,
      what: 'the task page under the code',
    });
    return shell;
  }
  const texts = (shell) => shell.execute('return [...document.querySelectorAll("[data-task-text]")].map((e) => e.textContent)');

  before(async () => {
    desktop = await startDesktop({ windowManager: true });
  });
  after(async () => {
    for (const shell of shells) await shell.stop();
    await desktop?.stop();
  });

  test('a task typed in one instance appears in the other', async () => {
    const a = await instance();
    const b = await instance();
    await a.click('input[data-task-input]');
    for (const key of 'typed in A') await a.keys(key);
    await a.keys('\uE007');
    await waitFor(async () => (await texts(a)).includes('typed in A'), { what: 'the task in A' });
    // The focus sync sends it at once (the background sync would within 5 s).
    await a.execute('window.dispatchEvent(new Event("focus")); return true;');
    await waitFor(async () => (await texts(b)).includes('typed in A'), { timeoutMs: 30000, what: 'the task in B' });

    const rows = cloudQuery(`SELECT text, text_encrypted FROM public."Q7_tasks" WHERE sync_code = ${sqlLiteral(code)}`);
    assert.equal(rows.length, 1);
    assert.equal(rows[0].text, '[ENCRYPTED]');
    assert.doesNotMatch(rows[0].text_encrypted, /typed/);

    for (const shell of [a, b]) {
      const lines = [...shell.stdout.lines, ...shell.stderr.lines];
      assert.ok(lines.some((line) => line.includes('CONSOLE')), 'the console is captured');
      assert.deepEqual(lines.filter((line) => line.includes(code) || line.includes(code.replaceAll('-', ''))), []);
    }
  });
});
