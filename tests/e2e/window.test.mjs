// The popup window under a real window manager: hidden at start, shown, placed,
// minimised and brought back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { giveSyncCode } from './lib/cloud.mjs';
import { launchShell, startDesktop, waitFor } from './lib/shell.mjs';

function xdotool(desktop, ...args) {
  try {
    return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: desktop.display }, encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

describe('popup window', () => {
  let desktop;
  let shell;
  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    shell = await launchShell(desktop);
    await giveSyncCode(shell);
  });
  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  const invoke = (cmd, args = {}) =>
    shell.evaluate('return await window.__Q7_SHELL__.invoke(arguments[0], arguments[1])', [cmd, args]);
  const visibleWindow = () => xdotool(desktop, 'search', '--onlyvisible', '--name', '^Q7-Tasks$');

  test('is created hidden and shown by the page at a desktop position', async () => {
    assert.equal(visibleWindow(), '');
    assert.equal((await invoke('plugin:window|set_position', { x: 1020, y: 170 })).status, 'resolved');
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    const id = await waitFor(visibleWindow, { what: 'the window to be shown' });
    await waitFor(() => /Position: 1020,170/.test(xdotool(desktop, 'getwindowgeometry', id)), {
      what: 'the window at 1020,170',
    });
    assert.match(xdotool(desktop, 'getwindowgeometry', id), /Geometry: 520x740/);
  });

  test('show de-iconifies a minimised window', async () => {
    assert.equal((await invoke('plugin:window|minimize')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be minimised' });
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    await waitFor(visibleWindow, { what: 'the window to come back' });
  });

  test('hide hides it, and a hidden window can be shown again', async () => {
    assert.equal((await invoke('plugin:window|hide')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be hidden' });
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    assert.equal((await invoke('plugin:window|set_focus')).status, 'resolved');
    const id = await waitFor(visibleWindow, { what: 'the window to be shown' });
    await waitFor(() => xdotool(desktop, 'getactivewindow') === id, { what: 'the window to have the focus' });
  });
});
