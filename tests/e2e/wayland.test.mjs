// The global hotkey in a real headless KDE Plasma Wayland session: KWin, its Xwayland
// for the popup, and the desktop's own GlobalShortcuts portal with its KDE backend.
// Keys are pressed inside the compositor (fake input) while a native Wayland window
// has the focus, where an X11 grab would see nothing. Also a Wayland session without
// the portal, and `--toggle`.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { binaryPath, launchShell, LineLog, spawnTracked, stopProcess, waitFor, waitForPageDisplay } from './lib/shell.mjs';
import { startNotificationServer } from './lib/notification_server.mjs';
import { startTrayHost } from './lib/tray_host.mjs';
import { KEY, startKwinSession } from './lib/wayland.mjs';

const altSpace = [KEY.LEFTALT, KEY.SPACE];

// Runs the binary with `args`; resolves with its exit and lines once it ends.
function runWith(env, args) {
  const child = spawnTracked(binaryPath, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const stdout = new LineLog();
  const stderr = new LineLog();
  stdout.attach(child.stdout);
  stderr.attach(child.stderr);
  const ended = new Promise((resolve) => child.once('close', (code) => resolve({ code, stdout: stdout.lines, stderr: stderr.lines })));
  return { child, stdout, ended };
}

describe('a Wayland session with the desktop portal', () => {
  let session;
  let shell;
  let native;
  let keyboard;

  before(async () => {
    session = await startKwinSession({ portal: true });
    shell = await launchShell(session);
    await waitForPageDisplay(session);
    await shell.stdout.waitForLine(/^\[hotkey\] global shortcuts through the desktop's portal$/);
    // Once the desktop reports the trigger it bound, the key is live.
    await waitFor(async () => {
      const binding = await shell.invoke('get_hotkey_binding', {});
      return binding.status === 'resolved' && binding.value.trigger ? binding.value : null;
    }, { what: 'the desktop to bind the shortcut' });
    // Opened after the popup showed itself, the native window takes the focus.
    native = await session.nativeWindow();
    await waitFor(() => native.focused(), { what: 'the native window to get the focus' });
    keyboard = await session.keyboard();
  });
  after(async () => {
    await shell?.stop();
    await session?.stop();
  });

  const popupActive = () => {
    const popup = session.popupWindow();
    return popup !== '' && session.activeXWindow() === popup;
  };
  const popupHiddenNativeFocused = () => session.popupWindow() === '' && native.focused();

  test('Alt+Space pressed in a native Wayland window toggles the popup every time; each show makes it the active window', async () => {
    // The popup, still up from the start but not focused, goes first.
    await keyboard.press(...altSpace);
    await waitFor(popupHiddenNativeFocused, { what: 'the first press to hide the popup' });
    for (let press = 1; press <= 10; press += 1) {
      await keyboard.press(...altSpace);
      if (press % 2 === 1) {
        await waitFor(popupActive, { what: `press ${press} to show the popup as the active window` });
      } else {
        await waitFor(popupHiddenNativeFocused, { what: `press ${press} to hide the popup and give the focus back` });
      }
    }
  });

  test('a popup shown by the portal has the keyboard: keys typed in the compositor reach its page', async () => {
    if (session.popupWindow() === '') {
      await keyboard.press(...altSpace);
      await waitFor(popupActive, { what: 'Alt+Space to show the popup' });
    }
    // Keys typed at once after the show, before the keyboard has reached the page, are
    // a matter of their own; here a first key settles that the page has it. Which
    // element takes the keys is the page's matter too.
    await shell.execute('window.__typed = []; window.addEventListener("keydown", (e) => window.__typed.push(e.key), true);');
    await waitFor(async () => {
      await keyboard.press(KEY.L);
      return (await shell.execute('return window.__typed.length')) > 0;
    }, { intervalMs: 200, what: 'a first key to reach the page' });
    await shell.execute('window.__typed = [];');
    await keyboard.press(KEY.W);
    await keyboard.press(KEY.L);
    await waitFor(async () => (await shell.execute('return window.__typed.join("")')) === 'wl',
      { what: 'the typed letters to reach the page' }).catch(async (e) => {
      const typed = await shell.execute('return JSON.stringify({ typed: window.__typed, focus: document.hasFocus() })');
      throw new Error(`${e.message}: ${typed}; native window focused: ${native.focused()}`);
    });
    await keyboard.press(...altSpace);
    await waitFor(popupHiddenNativeFocused, { what: 'Alt+Space to hide the popup' });
  });

  test('the dialog hears the trigger the desktop bound and where to change it', async () => {
    const binding = await shell.invoke('get_hotkey_binding', {});
    assert.equal(binding.status, 'resolved');
    assert.equal(binding.value.owner, 'desktop');
    assert.equal(binding.value.settingsPlace, 'System Settings → Shortcuts');
    assert.match(binding.value.trigger, /^alt\+space$/i);
    assert.deepEqual(await shell.invoke('get_current_hotkey', {}), { status: 'resolved', value: binding.value.trigger });
  });

  test('a new hotkey is bound through a new session; the program answers with the trigger the desktop bound, and that trigger toggles', async () => {
    if (session.popupWindow() !== '') {
      await keyboard.press(...altSpace);
      await waitFor(popupHiddenNativeFocused, { what: 'Alt+Space to hide the popup' });
    }
    const prefix = '[hotkey] the desktop bound the shortcut to: ';
    const bindings = () => shell.stdout.lines.filter((l) => l.startsWith(prefix));
    const before = bindings().length;
    assert.deepEqual(await shell.invoke('register_hotkey', { hotkey: 'Ctrl+Alt+K' }),
      { status: 'resolved', value: 'Hotkey registered: Ctrl+Alt+K' });
    await waitFor(() => bindings().length > before, { what: 'the desktop to bind the shortcut again' });
    // A desktop may keep the trigger its user or an earlier run gave the shortcut.
    const trigger = bindings().at(-1).slice(prefix.length);
    assert.deepEqual(await shell.invoke('get_current_hotkey', {}), { status: 'resolved', value: trigger });
    const keys = /^ctrl\+alt\+k$/i.test(trigger) ? [KEY.LEFTCTRL, KEY.LEFTALT, KEY.K] : altSpace;
    assert.ok(keys !== altSpace || /^alt\+space$/i.test(trigger), `unexpected trigger ${trigger}`);
    await keyboard.press(...keys);
    await waitFor(popupActive, { what: `${trigger} to show the popup` });
    await keyboard.press(...keys);
    await waitFor(popupHiddenNativeFocused, { what: `${trigger} to hide the popup` });
  });
});

describe('a Wayland session without the portal', () => {
  let session;
  let notifications;
  let tray;
  let shell;

  before(async () => {
    session = await startKwinSession({ portal: false });
    notifications = await startNotificationServer(session.env(session.freshHome()));
    tray = await startTrayHost(session.env(session.freshHome()));
    shell = await launchShell(session);
    await tray.next(/^\{"registered":/, 'the tray item to register');
    await waitForPageDisplay(session);
  });
  after(async () => {
    await shell?.stop();
    await tray?.stop();
    await notifications?.stop();
    await session?.stop();
  });

  test('the tray icon still shows and hides the window', async () => {
    assert.notEqual(session.popupWindow(), '');
    await tray.command('activate');
    await waitFor(() => session.popupWindow() === '', { what: 'the tray to hide the popup' });
    await tray.command('activate');
    await waitFor(() => session.popupWindow() !== '', { what: 'the tray to show the popup' });
  });

  test('the program says once that the desktop takes no global key, and names the command to bind', async () => {
    await waitFor(() => notifications.notifications.length > 0, { what: 'the notice' });
    assert.equal(notifications.notifications.length, 1);
    assert.match(notifications.notifications[0].body, /does not let programs take a global key.*nv-task-manager --toggle$/);
    const binding = await shell.invoke('get_hotkey_binding', {});
    assert.equal(binding.value.owner, 'nobody');
    assert.equal(binding.value.command, 'nv-task-manager --toggle');
    const registered = await shell.invoke('register_hotkey', { hotkey: 'Ctrl+Alt+K' });
    assert.equal(registered.status, 'rejected');
    assert.match(registered.reason, /^Failed to register hotkey: .*nv-task-manager --toggle$/);
  });

  test('`nv-task-manager --toggle` toggles the running program and ends at once', async () => {
    const env = session.env(session.freshHome());
    assert.notEqual(session.popupWindow(), '');
    let run = await runWith(env, ['--toggle']).ended;
    assert.equal(run.code, 0, run.stderr.join('\n'));
    await waitFor(() => session.popupWindow() === '', { what: '--toggle to hide the popup' });
    run = await runWith(env, ['--toggle']).ended;
    assert.equal(run.code, 0, run.stderr.join('\n'));
    await waitFor(() => {
      const popup = session.popupWindow();
      return popup !== '' && session.activeXWindow() === popup;
    }, { what: '--toggle to show the popup as the active window' });
  });

  test('a second plain start while one runs starts as before, and `--toggle` still reaches the first', async () => {
    const second = runWith(session.env(session.freshHome()), []);
    try {
      await waitFor(() => session.popupWindows().length === 2, { timeoutMs: 30000, what: 'the second program to show its popup' });
      const run = await runWith(session.env(session.freshHome()), ['--toggle']).ended;
      assert.equal(run.code, 0, run.stderr.join('\n'));
      await waitFor(() => session.popupWindows().length === 1, { what: '--toggle to hide one popup' });
      assert.equal(second.child.exitCode, null, 'the second program kept running');
      // The first one (the bus name's owner) hid: its page no longer sees its window.
      await waitFor(async () => (await shell.execute('return document.visibilityState')) === 'hidden', { what: 'the first program to hide' });
    } finally {
      await stopProcess(second.child);
    }
  });
});

describe('`--toggle` with no program running', () => {
  test('starts the program, shown', async () => {
    const session = await startKwinSession({ portal: false });
    const started = runWith(session.env(session.freshHome()), ['--toggle']);
    try {
      await waitFor(() => session.popupWindow() !== '', { timeoutMs: 30000, what: 'the started program to show its popup' });
      assert.equal(started.child.exitCode, null, 'the program kept running');
    } finally {
      await stopProcess(started.child);
      await session.stop();
    }
  });
});
