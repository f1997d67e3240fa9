// The popup window under a real window manager: shown by its page, hidden, placed,
// minimised and brought back. (That it is created hidden is the framework's own test.)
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
  const invoke = (cmd, args = {}) =>
    shell.evaluate('return await window.__Q7_SHELL__.invoke(arguments[0], arguments[1])', [cmd, args]);
  const visibleWindow = () => xdotool(desktop, 'search', '--onlyvisible', '--name', '^Q7-Tasks$');
  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    // The page shows the window at each load, its last step a focus request, and the
    // reload for the code starts them again: none of them may land in a test. The
    // start-up report names each command the page sends.
    shell = await launchShell(desktop, { env: { Q7_REPORT_STARTUP: '1' } });
    const focusRequests = (from) =>
      shell.stdout.lines.slice(from).filter((l) => / command plugin:window\|set_focus$/.test(l)).length;
    await waitFor(() => focusRequests(0) > 0, { what: 'the first load to show the window' });
    const before = shell.stdout.lines.length;
    await giveSyncCode(shell);
    await waitFor(() => focusRequests(before) > 0, { what: 'the reloaded page to show the window' });
    assert.equal((await invoke('plugin:window|hide')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be hidden' });
  });
  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  test('hidden, it is shown again at the desktop position asked for', async () => {
    assert.equal((await invoke('plugin:window|set_position', { x: 300, y: 120 })).status, 'resolved');
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    const id = await waitFor(visibleWindow, { what: 'the window to be shown' });
    await waitFor(() => /Position: 300,120/.test(xdotool(desktop, 'getwindowgeometry', id)), {
      what: 'the window at 300,120',
    });
    assert.match(xdotool(desktop, 'getwindowgeometry', id), /Geometry: 520x740/);
  });

  test('show de-iconifies a minimised window', async () => {
    assert.equal((await invoke('plugin:window|minimize')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be minimised' });
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    await waitFor(visibleWindow, { what: 'the window to come back' });
  });

  test('focus alone leaves a hidden window hidden, also one minimised before', async () => {
    // Esc minimises, then hides.
    assert.equal((await invoke('plugin:window|minimize')).status, 'resolved');
    assert.equal((await invoke('plugin:window|hide')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be hidden' });
    assert.deepEqual(await invoke('plugin:window|set_focus'), { status: 'rejected', reason: 'window popup is hidden' });
    assert.equal(visibleWindow(), '');
    // Shown again, it comes back de-iconified, and then takes the focus.
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    const id = await waitFor(visibleWindow, { what: 'the window to come back' });
    assert.equal((await invoke('plugin:window|set_focus')).status, 'resolved');
    await waitFor(() => xdotool(desktop, 'getactivewindow') === id, { what: 'the window to have the focus' });
  });

  test('hide hides it, and a hidden window can be shown again', async () => {
    assert.equal((await invoke('plugin:window|hide')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be hidden' });
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    assert.equal((await invoke('plugin:window|set_focus')).status, 'resolved');
    const id = await waitFor(visibleWindow, { what: 'the window to be shown' });
    await waitFor(() => xdotool(desktop, 'getactivewindow') === id, { what: 'the window to have the focus' });
  });

  test("the window's focus reaches the page's focus sync", async () => {
    assert.equal((await invoke('plugin:window|hide')).status, 'resolved');
    await waitFor(() => visibleWindow() === '', { what: 'the window to be hidden' });
    const before = shell.stdout.lines.length;
    assert.equal((await invoke('plugin:window|show')).status, 'resolved');
    await waitFor(
      () => shell.stdout.lines.slice(before).includes('CONSOLE LOG Shell window focused - syncing tasks...'),
      { what: "the page to sync on the shell's focus event" },
    );
  });
});
