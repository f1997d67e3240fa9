// The page's hotkey dialog in the real binary: opened from the tray, keys pressed
// with xdotool through the X server (where the global grabs are), and the hotkey
// it registers checked by pressing it.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { waitFor, waitForPageDisplay } from './lib/shell.mjs';
import { comboTaken, holdKey, popupVisible, trayShellForSuite, xdotool } from './lib/tray_host.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const CONTROL = '\uE009';
const ALT = '\uE00A';

// A suite's program with the tray host (trayShellForSuite), and the steps its tests
// take with the dialog.
function dialogSuite() {
  const tray = trayShellForSuite();

  const visible = () => popupVisible(tray.desktop.display);
  const key = (combo) => xdotool(tray.desktop.display, 'key', combo);
  const page = (selector) =>
    tray.shell.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [selector]);
  const dialogOpen = async () => (await page('[data-hotkey-dialog]')) !== null;
  const message = async () => (await page('[data-hotkey-error]')) ?? (await page('[data-hotkey-success]'));
  const current = async () => (await tray.shell.invoke('get_current_hotkey', {})).value;
  const pageVisibility = () => tray.shell.execute('return document.visibilityState');

  // Without a sync code the page asks for one, in a dialog of its own, once the
  // database has answered its start-up query; a hotkey dialog opened before that
  // would lie beneath it, out of the driver's reach.
  before(() => waitFor(async () => (await page('[data-sync-dialog="code"]')) !== null, { what: 'the page to ask for a sync code' }));

  async function closeDialog() {
    if (await dialogOpen()) await tray.shell.click('[data-hotkey-close]');
    await waitFor(async () => !(await dialogOpen()), { what: 'the dialog to close' });
  }

  // "Change Hotkey" in the tray, the window hidden before.
  async function openFromTray() {
    await closeDialog();
    await tray.hideWindow();
    // The page hears of a hide and a show in its own time: a "hidden" heard only
    // after the show would end the recording the next step begins.
    await waitFor(async () => (await pageVisibility()) === 'hidden', { what: 'the page to hear of the hide' });
    await tray.host.command('click 3');
    await waitFor(dialogOpen, { what: '"Change Hotkey" to open the dialog' });
    await waitFor(visible, { what: 'the window to show' });
    await waitFor(async () => (await pageVisibility()) === 'visible', { what: 'the page to hear of the show' });
    await waitForPageDisplay(tray.desktop);
  }

  async function record() {
    await tray.shell.click('[data-hotkey-record]');
    await waitFor(async () => (await page('[data-hotkey-recording]')) !== null, { what: 'recording' });
  }

  // A key that toggles the window: pressed twice, it hides and shows it again.
  async function assertToggles(combo) {
    assert.equal(visible(), true);
    key(combo);
    await waitFor(() => !visible(), { what: `${combo} to hide the window` });
    key(combo);
    await waitFor(visible, { what: `${combo} to show the window` });
    await waitForPageDisplay(tray.desktop);
  }

  // Every page load places, shows and focuses the window itself, and hands the shell
  // its reminders only after that (it waits for the window's first frame), once per
  // load. A window shown from before a reload tells nothing: a key pressed before the
  // new page's own show is undone by it at once.
  const handedOver = /^CONSOLE LOG \[useReminder\] Reminders handed to the shell: /;
  const pageLoads = () => tray.shell.stdout.lines.filter((l) => handedOver.test(l)).length;
  async function pageLoadsSoFar() {
    await tray.shell.stdout.waitForLine(handedOver);
    return pageLoads();
  }
  async function waitForNextPageLoad(loadsBefore) {
    await waitFor(() => pageLoads() > loadsBefore, { what: 'the reloaded page to show its window' });
    await waitForPageDisplay(tray.desktop);
  }

  async function assertDoesNotToggle(combo) {
    assert.equal(visible(), true);
    key(combo);
    await sleep(500);
    assert.equal(visible(), true, `${combo} still toggles the window`);
  }

  return {
    tray, visible, key, page, dialogOpen, message, current, closeDialog, openFromTray, record, assertToggles, assertDoesNotToggle,
    pageLoadsSoFar, waitForNextPageLoad,
  };
}

describe('hotkey dialog', () => {
  const {
    tray, visible, key, page, dialogOpen, message, current, closeDialog, openFromTray, record, assertToggles, assertDoesNotToggle,
    pageLoadsSoFar, waitForNextPageLoad,
  } = dialogSuite();

  test('"Change Hotkey" opens the dialog; a recorded combination is the hotkey at once', async () => {
    await openFromTray();
    assert.equal(await tray.shell.execute('return localStorage.getItem("showHotkeyDialog")'), null);
    assert.equal(await page('[data-hotkey-current]'), 'Alt+Space');

    await record();
    key('ctrl+alt+k');
    await waitFor(async () => (await message()) === 'Hotkey "Alt+Ctrl+K" successfully registered!', {
      what: 'the success message',
    });
    assert.equal(await current(), 'Alt+Ctrl+K');
    assert.equal(await page('[data-hotkey-current]'), 'Alt+Ctrl+K');

    await closeDialog();
    await assertToggles('ctrl+alt+k');
    await assertDoesNotToggle('alt+space');
  });

  test('pressing the active hotkey while recording records it and leaves the window shown', async () => {
    await openFromTray();
    await record();
    key('ctrl+alt+k');
    await waitFor(async () => (await message()) === 'Hotkey "Alt+Ctrl+K" successfully registered!', {
      what: 'the active hotkey to be recorded',
    });
    assert.equal(visible(), true);
    await closeDialog();
    await assertToggles('ctrl+alt+k');
  });

  test('a combination another X client holds is refused and the old hotkey still works', async () => {
    const holder = await holdKey(tray.env, 't', 'ctrl', 'alt');
    try {
      await openFromTray();
      await record();
      // Through the driver: the other client's grab would catch the key in the X server.
      await tray.shell.keys(CONTROL, ALT, 't');
      await waitFor(async () => (await page('[data-hotkey-error]')) !== null, { what: 'the error' });
      assert.equal(
        await page('[data-hotkey-error]'),
        'Hotkey "Alt+Ctrl+T" is already registered by another application. Please choose a different hotkey.',
      );
      assert.equal(await current(), 'Alt+Ctrl+K');
      await closeDialog();
      await assertToggles('ctrl+alt+k');
    } finally {
      await holder.stop();
    }
  });

  test('closing the dialog or hiding the window while recording gives the hotkey back', async () => {
    await openFromTray();
    await record();
    await assertDoesNotToggle('ctrl+alt+k'); // held back while recording: the page takes it
    await closeDialog();
    await assertToggles('ctrl+alt+k');

    await openFromTray();
    await record();
    await tray.host.command('click 1'); // "Open/Hide"
    await waitFor(() => !visible(), { what: 'the tray to hide the window' });
    // The page hears of the hide in its own time, and only then ends the recording.
    await waitFor(async () => (await page('[data-hotkey-recording]')) === null, { what: 'the hidden page to end the recording' });
    key('ctrl+alt+k');
    await waitFor(visible, { what: 'the hotkey to be back after the window was hidden' });
    await waitForPageDisplay(tray.desktop);
  });

  test('the dialog is at most 425 px wide from the small breakpoint up', async () => {
    await openFromTray();
    const width = () => tray.shell.execute(`return [window.innerWidth,
      document.querySelector('[data-hotkey-dialog]').getBoundingClientRect().width];`);
    const [narrow, fullWidth] = await width();
    assert.ok(narrow < 640 && fullWidth > 425, `${fullWidth} px in a ${narrow} px window`);
    const id = xdotool(tray.desktop.display, 'search', '--onlyvisible', '--name', '^Q7-Tasks$').split('\n')[0];
    const [w, h] = xdotool(tray.desktop.display, 'getwindowgeometry', '--shell', id)
      .match(/WIDTH=(\d+)\nHEIGHT=(\d+)/).slice(1);
    xdotool(tray.desktop.display, 'windowsize', id, '900', h);
    try {
      await waitFor(async () => (await width())[0] >= 640, { what: 'the window to widen' });
      assert.equal((await width())[1], 425);
    } finally {
      xdotool(tray.desktop.display, 'windowsize', id, w, h);
    }
  });

  test('the dialog keeps its light colours in the dark theme; Reset brings Alt+Space back', async () => {
    await openFromTray();
    const colours = () =>
      tray.shell.execute(`
        const style = (selector) => {
          const s = getComputedStyle(document.querySelector(selector));
          return [s.backgroundColor, s.color];
        };
        return [style('[data-hotkey-dialog]'), style('[data-hotkey-record]'), style('[data-hotkey-close]')];`);
    const light = await colours();
    assert.equal(light[0][0], 'rgb(255, 255, 255)');
    await tray.shell.execute('document.documentElement.classList.add("dark")');
    try {
      assert.deepEqual(await colours(), light);
    } finally {
      await tray.shell.execute('document.documentElement.classList.remove("dark")');
    }

    await tray.shell.click('[title="Reset to default (Alt+Space)"]');
    await waitFor(async () => (await message()) === 'Hotkey reset to Alt+Space', { what: 'the reset' });
    assert.equal(await page('[title="Reset to default (Alt+Space)"]'), null);
    assert.equal(await current(), 'Alt+Space');
    await closeDialog();
    await assertToggles('alt+space');
    await assertDoesNotToggle('ctrl+alt+k');
  });

  // The page that recorded reloads and never says stop: the shell ends the
  // recording itself and grabs the hotkey again.
  test('the hotkey comes back when the page that records reloads', async () => {
    await openFromTray();
    await record();
    const loadsBefore = await pageLoadsSoFar();
    await tray.shell.execute('window.__pageBefore = true; setTimeout(() => location.reload(), 0); return true');
    await waitFor(async () => (await tray.shell.execute('return !window.__pageBefore && document.readyState')) === 'complete', {
      what: 'the page to load again',
    });
    assert.equal(await current(), 'Alt+Space');
    await waitForNextPageLoad(loadsBefore);
    await assertToggles('alt+space');
  });

  test('the shell event opens the dialog too', async () => {
    await closeDialog();
    // Delivered as the shell's fallback event is, from native to the page's listeners.
    assert.equal((await tray.shell.evaluate('await window.__Q7_SHELL__.emit("show-hotkey-dialog"); return true')).status, 'resolved');
    await waitFor(dialogOpen, { what: 'the shell event to open the dialog' });
  });
});

// The page's web process dies while its dialog records: the framework reloads the
// page, and the shell ends the recording and grabs the hotkey again. The driver's
// session ends with the web process: from then on only the X server and the
// program's output are asked. Whether the program holds Alt+Space is asked of the
// X server itself: another client's grab of it is refused.
describe('hotkey dialog, its web process killed while recording', () => {
  const { tray, openFromTray, record, pageLoadsSoFar, waitForNextPageLoad } = dialogSuite();

  test('the hotkey is grabbed again and stays so through the reloaded page', async () => {
    await openFromTray();
    await record();
    assert.equal(comboTaken(tray.env, 'space', 'alt'), false, 'let go while recording');
    const [webProcess] = tray.shell.webProcessPids();
    assert.ok(webProcess, 'the page has a web process');
    const loadsBefore = await pageLoadsSoFar();
    process.kill(webProcess, 'SIGKILL');
    await tray.shell.stderr.waitForLine(/^\[framework\] the page's web process ended; reloading$/);
    await waitForNextPageLoad(loadsBefore);
    assert.equal(comboTaken(tray.env, 'space', 'alt'), true, 'Alt+Space held by the program again');
  });
});
