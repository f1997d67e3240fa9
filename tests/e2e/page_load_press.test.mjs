// A hotkey or tray press made while the page loads is the user's last word: the
// page's own show at its load must not undo it, and a reload the program did not
// ask for (after its web process died) leaves the window as the user left it.
// Presses land at once and 0.3 s after the load has finished, the window's state
// is read once the load has shown (or left) it, and every press must count.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { waitFor } from './lib/shell.mjs';
import { popupVisible, trayShellForSuite, xdotool } from './lib/tray_host.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const PAGE_READY = /^\[framework\] page ready$/;
// Printed once per load, after the page's show (or its refusal) went to the shell.
const LOAD_DONE = /^CONSOLE LOG \[useReminder\] Reminders handed to the shell: /;
const CRASHED = /^\[framework\] the page's web process ended; reloading$/;
const TRIES = 5;

describe('presses while the page loads', () => {
  const tray = trayShellForSuite({ env: { Q7_REPORT_READY: '1' } });
  const visible = () => popupVisible(tray.desktop.display);
  const seen = (log, pattern) => log.lines.filter((line) => pattern.test(line)).length;
  const presses = {
    hotkey: async () => xdotool(tray.desktop.display, 'key', 'alt+space'),
    tray: async () => tray.host.command('activate'),
  };
  const loads = {
    reload: async () => {
      await tray.shell.execute('setTimeout(() => location.reload(), 0)');
    },
    'web process kill': async () => {
      const crashes = seen(tray.shell.stderr, CRASHED);
      const [webProcess] = tray.shell.webProcessPids();
      assert.ok(webProcess, 'the page has a web process');
      process.kill(webProcess, 'SIGKILL');
      await waitFor(() => seen(tray.shell.stderr, CRASHED) > crashes, { intervalMs: 2, what: 'the crash to be seen' });
    },
  };

  // One load with an optional press `delayMs` after it finished; whether the
  // window ended in the other state than before.
  async function trial(load, press, delayMs) {
    const before = visible();
    const ready = seen(tray.shell.stdout, PAGE_READY);
    const done = seen(tray.shell.stdout, LOAD_DONE);
    await loads[load]();
    await waitFor(() => seen(tray.shell.stdout, PAGE_READY) > ready, { intervalMs: 2, what: 'the load to finish' });
    if (delayMs > 0) await sleep(delayMs);
    if (press) await presses[press]();
    await waitFor(() => seen(tray.shell.stdout, LOAD_DONE) > done, { what: 'the page to end its start-up' });
    // The window manager maps or unmaps in its own time.
    await sleep(400);
    return visible() !== before;
  }

  // A reload the page asked for shows a hidden window by itself, perhaps before the
  // press, perhaps after: its presses start from a shown window, which then must
  // end hidden. A crash reload shows nothing, so its presses start from either.
  async function lostPresses(load) {
    const lost = {};
    for (const [press, delayMs] of [['hotkey', 0], ['hotkey', 300], ['tray', 0], ['tray', 300]]) {
      const name = `${press} ${delayMs} ms after the load`;
      lost[name] = 0;
      for (let i = 0; i < TRIES; i++) {
        if (load === 'reload' && !visible()) {
          await presses.hotkey();
          await waitFor(visible, { what: 'the window shown before the reload' });
        }
        if (!(await trial(load, press, delayMs))) lost[name] += 1;
      }
    }
    return lost;
  }
  const none = { 'hotkey 0 ms after the load': 0, 'hotkey 300 ms after the load': 0, 'tray 0 ms after the load': 0, 'tray 300 ms after the load': 0 };

  // The page's own reloads (the sync code dialogs make them) still show the window
  // when nobody pressed anything.
  test('a reload the page asked for shows the window, and undoes no press', async () => {
    await tray.hideWindow();
    await trial('reload', null, 0);
    assert.equal(visible(), true, 'the reloaded page shows its window');
    assert.deepEqual(await lostPresses('reload'), none, 'presses lost');
  });

  // The WebDriver session ends with the web process: from here on only the X
  // server, the tray and the program's output are used.
  test('a reload after the web process died keeps the window as the user left it, and undoes no press', async () => {
    for (const state of [true, false]) {
      if (visible() !== state) await presses.hotkey();
      await waitFor(() => visible() === state, { what: `the window ${state ? 'shown' : 'hidden'} before the kill` });
      assert.equal(await trial('web process kill', null, 0), false, `a window ${state ? 'shown' : 'hidden'} stays so`);
    }
    assert.deepEqual(await lostPresses('web process kill'), none, 'presses lost');
  });
});
