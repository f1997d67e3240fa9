// The settings menu in the real program: "Stay on Top" as the window manager
// sees it, and the stored state applied again at the next start.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { giveSyncCode } from './lib/cloud.mjs';
import { launchShell, startDesktop, waitFor, waitForPageDisplay } from './lib/shell.mjs';

function x11(desktop, cmd, args) {
  try {
    return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: desktop.display }, encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

const netWmState = (desktop, id) => x11(desktop, 'xprop', ['-id', id, '_NET_WM_STATE']);
const isAbove = (desktop, id) => /_NET_WM_STATE_ABOVE/.test(netWmState(desktop, id));

describe('settings menu in the shell', () => {
  let desktop;
  let shell;
  before(async () => {
    desktop = await startDesktop({ windowManager: true });
  });
  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  async function menuItemText(id) {
    return shell.execute('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', [
      `[data-settings-item="${id}"]`,
    ]);
  }

  async function openMenu() {
    await shell.click('[data-settings-trigger]');
    await waitFor(async () => (await menuItemText('stayOnTop')) !== null, { what: 'the settings menu to open' });
  }

  test('"Stay on Top" sets and clears _NET_WM_STATE_ABOVE, and the stored state returns at the next start', async () => {
    const home = desktop.freshHome();
    shell = await launchShell(desktop, { home });
    const id = await waitForPageDisplay(desktop);
    await giveSyncCode(shell);
    assert.equal(isAbove(desktop, id), false);

    await openMenu();
    assert.equal(await menuItemText('stayOnTop'), 'Not on Top');
    assert.equal(await menuItemText('notifications'), 'Enable Notifications');
    await shell.click('[data-settings-item="stayOnTop"]');
    await waitFor(() => isAbove(desktop, id), { what: '_NET_WM_STATE_ABOVE on the window' });
    assert.equal(await menuItemText('stayOnTop'), 'Stay on Top');
    await shell.stdout.waitForLine(/^CONSOLE LOG \[StayOnTop\] Set to: true$/);

    await shell.click('[data-settings-item="stayOnTop"]');
    await waitFor(() => !isAbove(desktop, id), { what: '_NET_WM_STATE_ABOVE to be cleared' });
    await shell.click('[data-settings-item="stayOnTop"]');
    await waitFor(() => isAbove(desktop, id), { what: '_NET_WM_STATE_ABOVE set again' });
    await shell.stop();
    shell = undefined;

    // The menu applies the stored value when it first renders.
    shell = await launchShell(desktop, { home });
    const again = await waitForPageDisplay(desktop);
    await waitFor(() => isAbove(desktop, again), { what: 'the stored stay-on-top applied at start' });
  });
});
