// The settings menu in the real program: "Stay on Top" as the window manager
// sees it, the stored state applied again at the next start, and the
// notifications item deciding whether reminders reach the shell.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cloudQuery, giveSyncCode, newSyncCode, sqlLiteral } from './lib/cloud.mjs';
import { startNotificationServer } from './lib/notification_server.mjs';
import { TICK_MS, awayFromMinuteEnd, pending, setReminder, task } from './lib/page_reminders.mjs';
import { launchShell, sleep, startDesktop, waitFor, waitForPageDisplay } from './lib/shell.mjs';
import { popupVisible, xdotool } from './lib/tray_host.mjs';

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
  let server;
  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    server = await startNotificationServer(desktop.env(desktop.freshHome()));
  });
  after(async () => {
    await shell?.stop();
    await server?.stop();
    await desktop?.stop();
  });

  async function menuItemText(id) {
    return shell.execute('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', [
      `[data-settings-item="${id}"]`,
    ]);
  }

  // A click that lands before the page is ready to answer it opens nothing: click again.
  async function openMenu() {
    await waitFor(async () => {
      if ((await menuItemText('stayOnTop')) !== null) return true;
      await shell.click('[data-settings-trigger]');
      return (await waitFor(async () => (await menuItemText('stayOnTop')) !== null, { timeoutMs: 3000 }).catch(() => false));
    }, { what: 'the settings menu to open' });
  }

  // Opens the menu, flips notifications to the label given, and closes it again.
  async function switchNotifications(label) {
    await openMenu();
    await shell.click('[data-settings-item="notifications"]');
    await waitFor(async () => (await menuItemText('notifications')) === label, { what: `"${label}"` });
    await shell.keys('\uE00C');
    await waitFor(async () => (await menuItemText('notifications')) === null, { what: 'the settings menu to close' });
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

  test('"Stay on Top" holds while the hotkey hides and shows the window, until it is turned off', async () => {
    await shell?.stop();
    shell = await launchShell(desktop);
    await waitForPageDisplay(desktop);
    await giveSyncCode(shell);
    const id = await waitForPageDisplay(desktop);
    const onTop = async () => (await shell.invoke('plugin:window|is_always_on_top', {})).value;
    // Hidden and shown again by Alt+Space, as all day long.
    const hideAndShow = async () => {
      xdotool(desktop.display, 'key', 'alt+space');
      await waitFor(() => !popupVisible(desktop.display), { what: 'Alt+Space to hide the window' });
      xdotool(desktop.display, 'key', 'alt+space');
      await waitFor(() => popupVisible(desktop.display), { what: 'Alt+Space to show the window' });
      await waitForPageDisplay(desktop);
    };

    await openMenu();
    await shell.click('[data-settings-item="stayOnTop"]');
    await waitFor(() => isAbove(desktop, id), { what: '_NET_WM_STATE_ABOVE on the window' });
    await shell.keys('\uE00C');
    for (let round = 1; round <= 3; round++) {
      await hideAndShow();
      await waitFor(() => isAbove(desktop, id), { what: `_NET_WM_STATE_ABOVE after hide and show ${round}` });
      // What the window manager was told last, not a state on its way out.
      assert.equal(await onTop(), true, `on top after hide and show ${round}`);
      assert.equal(isAbove(desktop, id), true);
    }
    await openMenu();
    assert.equal(await menuItemText('stayOnTop'), 'Stay on Top');
    await shell.click('[data-settings-item="stayOnTop"]');
    await waitFor(() => !isAbove(desktop, id), { what: '_NET_WM_STATE_ABOVE to be cleared' });
    await shell.keys('\uE00C');
    await hideAndShow();
    assert.equal(await onTop(), false);
    assert.equal(isAbove(desktop, id), false, 'turned off, it stays off');
  });

  test('with notifications off a reminder set in the page never reaches the shell; switched on again, the next one does', async () => {
    await shell?.stop();
    shell = await launchShell(desktop);
    await waitForPageDisplay(desktop);
    const code = newSyncCode();
    await shell.execute('localStorage.setItem(arguments[0], arguments[1]); return true', [
      `tasks_${code}`,
      JSON.stringify([task('task_n_off', 'Muted task'), task('task_n_on', 'Heard task')]),
    ]);
    await giveSyncCode(shell, code);
    await waitFor(() => shell.stdout.lines.some((l) => l.includes('Realtime subscription status: SUBSCRIBED')), { what: 'the realtime channel' });

    await switchNotifications('Disable Notifications');
    assert.equal(await shell.execute('return localStorage.getItem("reminderNotifications")'), 'false');
    // Due at once (this minute has begun): the scheduler would show it at its next tick.
    await awayFromMinuteEnd(20_000);
    await setReminder(shell, 'task_n_off', { minutesAhead: 0, message: 'Muted note' });
    // Stored and shared all the same: only the hand-over to the shell is off.
    await waitFor(() => cloudQuery(`SELECT 1 FROM public."Q7_reminders" WHERE sync_code = ${sqlLiteral(code)} AND NOT deleted`).length === 1, {
      what: 'the reminder row',
    });
    // A merge (here on focus) hands the shell nothing either.
    const handedBefore = shell.stdout.lines.filter((l) => l.includes('Reminders handed to the shell')).length;
    await shell.execute('window.dispatchEvent(new Event("focus")); return true');
    await waitFor(() => shell.stdout.lines.filter((l) => l.includes('Reminders handed to the shell')).length > handedBefore, {
      what: 'a merge after focus',
    });
    await sleep(TICK_MS + 3000);
    assert.deepEqual((await pending(shell)).filter((r) => r.reminderText === 'Muted note'), []);
    assert.deepEqual(server.withBody('Muted note'), []);

    await switchNotifications('Enable Notifications');
    await awayFromMinuteEnd(20_000);
    await setReminder(shell, 'task_n_on', { minutesAhead: 0, message: 'Heard note' });
    const shown = await waitFor(() => server.withBody('Heard note')[0], { timeoutMs: TICK_MS + 10_000, what: 'the notification' });
    assert.equal(shown.summary, 'Norrivane Tasks');
  });
});
