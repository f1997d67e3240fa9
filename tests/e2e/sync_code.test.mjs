// The sync code dialog in the real program: a first start asks for a code,
// Generate makes one (with the service's warning as a blocking alert), Copy puts
// it on the X clipboard, and no console line carries it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cloudExec, cloudQuery, sqlLiteral } from './lib/cloud.mjs';
import { launchShell, startDesktop, waitFor } from './lib/shell.mjs';

let desktop;
before(async () => {
  desktop = await startDesktop({ windowManager: true });
});
after(async () => {
  await desktop?.stop();
});

const visible = (selector) => `return !!document.querySelector(${JSON.stringify(selector)})`;

async function alertText(shell) {
  try {
    return await shell.alertText();
  } catch {
    return null;
  }
}

describe('sync code dialog in the shell', () => {
  test('Generate, the warning alert, Copy to the clipboard, and no code in the console', async () => {
    // Seven creations this hour from this address: the next one comes with a warning.
    cloudExec(`DELETE FROM q7_private.rate_events WHERE kind = 'create_code';
      INSERT INTO q7_private.rate_events (kind, seen_ip) SELECT 'create_code', '127.0.0.1' FROM generate_series(1, 7)`);
    const shell = await launchShell(desktop);
    try {
      await waitFor(() => shell.execute(visible('[data-sync-dialog="code"]')), { what: 'the required sync code dialog' });
      await shell.invoke('plugin:window|show', {});
      await shell.click('[data-sync-action="generate"]');
      const warning = await waitFor(() => alertText(shell), { what: 'the warning alert' });
      assert.match(warning, /^Warning\n\nYou can create \d+ more sync code\(s\) this hour\.$/);
      await shell.acceptAlert();
      await waitFor(() => shell.execute(visible('[data-sync-code]')), { what: 'the activated dialog' });
      const code = (await shell.execute('return document.querySelector("[data-sync-code]").textContent')).trim();
      assert.match(code, /^[A-Z2-9]{4}(-[A-Z2-9]{4}){3}$/);
      assert.equal(cloudQuery(`SELECT code FROM q7_private.sync_codes WHERE code = ${sqlLiteral(code)}`).length, 1);

      await shell.click('[data-sync-action="copy"]');
      await waitFor(() => shell.execute(visible('[data-sync-dialog="copied"]')), { what: '"Copied!"' });
      const env = { ...process.env, DISPLAY: desktop.display };
      const clipboard = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env, encoding: 'utf8', timeout: 5000 });
      assert.equal(clipboard, code);

      await shell.click('[data-sync-action="ok"]');
      await waitFor(async () => (await shell.execute('return localStorage.getItem("syncCode")')) === code && !(await shell.execute(visible('[data-sync-dialog]'))), {
        what: 'the reload under the new code',
      });
      const bare = code.replaceAll('-', '');
      const leaks = [...shell.stdout.lines, ...shell.stderr.lines].filter(
        (line) => line.includes(code) || line.includes(bare) || line.includes(code.slice(0, 9)),
      );
      assert.deepEqual(leaks, []);
    } finally {
      await shell.stop();
    }
  });
});
