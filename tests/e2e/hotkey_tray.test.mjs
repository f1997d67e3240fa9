// The global hotkey and the tray in the real binary: xdotool for keys, another X
// client holding a combination, and a stand-in tray host on the private session bus
// that activates the item and clicks each menu item.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { runBinary, waitFor } from './lib/shell.mjs';
import { holdKey, popupVisible, trayShellForSuite, xdotool } from './lib/tray_host.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('global hotkey and tray', () => {
  const tray = trayShellForSuite();

  before(async () => {
    const listening = await tray.shell.evaluate(`
      window.__restored = 0;
      await window.__Q7_SHELL__.listen('window-restored', () => { window.__restored += 1; });
      return true;`);
    assert.equal(listening.status, 'resolved', listening.reason);
  });


  const invoke = (cmd, args) => tray.shell.invoke(cmd, args);
  const restored = () => tray.shell.execute('return window.__restored');

  test('Alt+Space shows and hides; a held key toggles once', async () => {
    await tray.hideWindow();
    const before = await restored();
    xdotool(tray.desktop.display, 'key', 'alt+space');
    await waitFor(() => popupVisible(tray.desktop.display), { what: 'the hotkey to show the window' });
    xdotool(tray.desktop.display, 'key', 'alt+space');
    await waitFor(() => !popupVisible(tray.desktop.display), { what: 'the hotkey to hide the window' });

    xdotool(tray.desktop.display, 'keydown', 'alt+space');
    await sleep(1500); // well past the auto-repeat delay
    xdotool(tray.desktop.display, 'keyup', 'space', 'keyup', 'alt');
    await sleep(300);
    assert.equal(popupVisible(tray.desktop.display), true);
    await waitFor(async () => (await restored()) === before + 2, { what: 'one "window-restored" per show' });
    await sleep(300);
    assert.equal(await restored(), before + 2);
  });

  test('a combination that another X client holds is refused', async () => {
    const holder = await holdKey(tray.env, 't', 'ctrl', 'alt');
    try {
      assert.deepEqual(await invoke('register_hotkey', { hotkey: 'Ctrl+Alt+T' }), {
        status: 'rejected',
        reason: 'Hotkey Ctrl+Alt+T is already registered by another application.',
      });
      assert.deepEqual(await invoke('test_hotkey', { hotkey: 'Ctrl+Alt+T' }), { status: 'resolved', value: false });
      // The failed call kept Alt+Space: stored, and still grabbed.
      assert.deepEqual(await invoke('get_current_hotkey', {}), { status: 'resolved', value: 'Alt+Space' });
      await tray.hideWindow();
      xdotool(tray.desktop.display, 'key', 'alt+space');
      await waitFor(() => popupVisible(tray.desktop.display), { what: 'Alt+Space to show the window' });
    } finally {
      await holder.stop();
    }
  });

  test('a minimised window is brought back by the hotkey and the tray icon, not hidden', async () => {
    for (const [what, toggle] of [
      ['Alt+Space', () => xdotool(tray.desktop.display, 'key', 'alt+space')],
      ['a left click on the tray icon', () => tray.host.command('activate')],
    ]) {
      if (!popupVisible(tray.desktop.display)) {
        await invoke('plugin:window|show', {});
        await waitFor(() => popupVisible(tray.desktop.display), { what: 'the window shown first' });
      }
      assert.equal((await invoke('plugin:window|minimize', {})).status, 'resolved');
      await waitFor(() => !popupVisible(tray.desktop.display), { what: 'the window to be minimised' });
      const before = await restored();
      await toggle();
      await waitFor(() => popupVisible(tray.desktop.display), { what: `${what} to bring the minimised window back` });
      await waitFor(async () => (await restored()) === before + 1, { what: `"window-restored" after ${what}` });
    }
  });

  test('the tray item toggles and each menu item does its work', async () => {
    // The start-at-login mark follows the entry, which the page turns on by itself
    // a second after its first load: it is read further down.
    const menu = await tray.host.command('layout');
    assert.deepEqual(
      menu.layout.map((item) => [item.id, item.label, item.id === 4 ? typeof item.checked : item.checked]),
      [
        [1, 'Open/Hide', null],
        [2, 'Enable Hotkey', true],
        [3, 'Change Hotkey', null],
        [4, 'Start at Login', 'boolean'],
        [5, 'Check for Updates', null],
        [6, 'Quit', null],
      ],
    );

    await tray.hideWindow();
    assert.deepEqual(await tray.host.command('activate'), { done: 'activate' });
    await waitFor(() => popupVisible(tray.desktop.display), { what: 'a left click to show the window' });
    await tray.host.command('activate');
    await waitFor(() => !popupVisible(tray.desktop.display), { what: 'a left click to hide the window' });
    await tray.host.command('context-menu');
    await sleep(300);
    assert.equal(popupVisible(tray.desktop.display), false);
    xdotool(tray.desktop.display, 'key', 'Escape'); // closes the menu it popped up

    await tray.host.command('click 1');
    await waitFor(() => popupVisible(tray.desktop.display), { what: '"Open/Hide" to show the window' });

    // "Enable Hotkey": off, the key does nothing; on again, it works.
    await tray.host.command('click 2');
    await tray.shell.stdout.waitForLine(/^Hotkey disabled: Alt\+Space$/);
    xdotool(tray.desktop.display, 'key', 'alt+space');
    await sleep(500);
    assert.equal(popupVisible(tray.desktop.display), true);
    await tray.host.command('click 2');
    await tray.shell.stdout.waitForLine(/^Hotkey enabled: Alt\+Space$/);
    xdotool(tray.desktop.display, 'key', 'alt+space');
    await waitFor(() => !popupVisible(tray.desktop.display), { what: 'the hotkey again' });

    // "Change Hotkey" shows the window and asks the page for its dialog.
    await tray.host.command('click 3');
    await tray.shell.stdout.waitForLine(/^Successfully executed script to show hotkey dialog$/);
    await waitFor(() => popupVisible(tray.desktop.display), { what: '"Change Hotkey" to show the window' });

    // "Start at Login": one click, one switch, and the file says so.
    const entry = path.join(tray.env.XDG_CONFIG_HOME ?? path.join(tray.home, '.config'), 'autostart/com.orvelmark.q7tasks.desktop');
    // The page turns autostart on by itself once, a second after its first load,
    // and the mark shows it; a click switches from there: off first, then on again.
    await waitFor(() => existsSync(entry), { what: 'the page to turn autostart on' });
    await waitFor(async () => (await tray.host.command('layout')).layout[3].checked === true, {
      what: 'the mark to show the entry the page turned on',
    });
    await tray.host.command('click 4');
    await tray.shell.stdout.waitForLine(/^CheckMenuItem updated to: false$/);
    assert.equal(existsSync(entry), false);
    assert.equal((await tray.host.command('layout')).layout[3].checked, false);
    assert.deepEqual(await invoke('plugin:autostart|is_enabled', {}), { status: 'resolved', value: false });
    await tray.host.command('click 4');
    await tray.shell.stdout.waitForLine(/^CheckMenuItem updated to: true$/);
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^Exec="[^"]+" "--autostarted"$/m);
    assert.equal((await tray.host.command('layout')).layout[3].checked, true);
    assert.deepEqual(await invoke('plugin:autostart|is_enabled', {}), { status: 'resolved', value: true });

    await tray.host.command('click 5');
    const opened = () => tray.desktop.openedUrls(tray.shell.home);
    await waitFor(() => opened().length === 1, { what: 'the store page to be opened', timeoutMs: 10000 });
    assert.match(opened()[0], /^https:\/\/.+\/detail\/.+\?hl=.+&gl=.+&ocid=.+$/);
  });

  test('a host that asks the item for its menu gets it at that point, and a pick there works', async () => {
    await tray.hideWindow();
    assert.deepEqual(await tray.host.command('context-menu 600 400'), { done: 'context-menu 600 400' });
    // The pop-up's first item, "Open/Hide", is just below its top-left corner.
    await sleep(500);
    xdotool(tray.desktop.display, 'mousemove', '640', '414', 'click', '1');
    await waitFor(() => popupVisible(tray.desktop.display), { what: '"Open/Hide" in the popped-up menu to show the window' });
    // Asked with no point (0,0), it opens at the pointer.
    xdotool(tray.desktop.display, 'mousemove', '300', '250');
    await tray.host.command('context-menu');
    await sleep(500);
    xdotool(tray.desktop.display, 'mousemove', '340', '264', 'click', '1');
    await waitFor(() => !popupVisible(tray.desktop.display), { what: '"Open/Hide" at the pointer to hide the window' });
  });

  test('"Quit" ends the program with exit code 0', async () => {
    await tray.shell.stop();
    tray.shell = undefined;
    const quitHome = tray.desktop.freshHome();
    const run = runBinary(tray.desktop.env(quitHome), { timeoutMs: 30000 });
    await tray.host.next(/^\{"registered":/, 'the new item to register');
    // The handlers are in place once set-up is through; wait for the tray's menu.
    await waitFor(async () => (await tray.host.command('layout')).layout?.length === 6, { what: 'the menu' });
    assert.deepEqual(await tray.host.command('click 6'), { done: 'click 6' });
    const result = await run;
    assert.equal(result.code, 0, result.stderr.join('\n'));
    assert.ok(result.stdout.includes('Q7 Task Manager started!'), result.stdout.join('\n'));
  });
});
