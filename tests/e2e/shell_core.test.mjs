// The shell core through the real binary: command replies and refusals as the page
// sees them, links handed to the desktop's handler, "close-window", the start-up
// output.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { launchShell, startDesktop, waitFor, waitForPageDisplay } from './lib/shell.mjs';

const BANNER = [
  'Q7 Task Manager started!',
  '- Press Alt+Space to open/close',
  '- Click tray icon to open/close',
  '- Press ESC to hide window',
  '- Drag header to move window',
  '- Reminder notifications enabled',
];
const READY_LINE = '[app-ready] Event emitted - frontend can now restore reminders';

function x11(display, command, args) {
  return execFileSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }).trim();
}

function popupVisible(display) {
  try {
    const out = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Q7-Tasks$'], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
    });
    return out.trim().length > 0;
  } catch {
    return false;  // xdotool exits 1 when nothing matches
  }
}

describe('shell core', () => {
  let desktop;
  let shell;
  const openedLinks = () => desktop.openedUrls(shell.home);

  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    shell = await launchShell(desktop);
    await waitForPageDisplay(desktop);
    // The page cancels in the shell the reminders it does not know once, at start.
    await shell.stdout.waitForLine(/\[useReminder\] Reminders handed to the shell: /);
  });

  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  const invoke = (cmd, args) => shell.invoke(cmd, args);

  test('start-up prints the banner, then the app-ready line', async () => {
    await shell.stdout.waitForLine(/^\[app-ready\] /);
    const lines = shell.stdout.lines;
    const start = lines.indexOf(BANNER[0]);
    assert.ok(start >= 0, lines.join('\n'));
    assert.deepEqual(lines.slice(start, start + BANNER.length), BANNER);
    assert.ok(lines.indexOf(READY_LINE) > start + BANNER.length - 1, lines.join('\n'));
    assert.equal(lines.filter((l) => l === READY_LINE).length, 1);
  });

  test('commands answer with their replies and exact refusals', async () => {
    const cases = [
      [['check_notification_permission', {}], { status: 'resolved', value: true }],
      [['request_notification_permission', { extra: [1, 2] }], { status: 'resolved', value: true }],
      [['get_current_hotkey', {}], { status: 'resolved', value: 'Alt+Space' }],
      [
        ['check_hotkey_conflicts', { hotkey: 'Win+E' }],
        { status: 'resolved', value: { has_conflict: true, conflict_type: 'system', message: 'Win+E is a Windows system hotkey' } },
      ],
      [['get_pending_reminders', {}], { status: 'resolved', value: [] }],
      [['restore_reminders', { remindersInput: [] }], { status: 'resolved', value: 0 }],
      [['Open_External', { url: 'https://example.com' }], { status: 'rejected', reason: 'Command Open_External not found' }],
      [
        ['cancel_reminder', { reminder_id: 'r1' }],
        {
          status: 'rejected',
          reason: 'invalid args `reminderId` for command `cancel_reminder`: command cancel_reminder missing required key reminderId',
        },
      ],
      [
        ['test_hotkey', { hotkey: 5 }],
        { status: 'rejected', reason: 'invalid args `hotkey` for command `test_hotkey`: invalid type: integer `5`, expected a string' },
      ],
      [
        ['schedule_reminder', { reminder: null }],
        {
          status: 'rejected',
          reason: 'invalid args `reminder` for command `schedule_reminder`: invalid type: null, expected struct ReminderInput',
        },
      ],
      [
        ['schedule_reminder', { reminder: { id: 7 } }],
        {
          status: 'rejected',
          reason: 'invalid args `reminder` for command `schedule_reminder`: invalid type: integer `7`, expected a string',
        },
      ],
      [
        ['restore_reminders', { remindersInput: {} }],
        {
          status: 'rejected',
          reason: 'invalid args `remindersInput` for command `restore_reminders`: invalid type: map, expected a sequence',
        },
      ],
      [
        ['show_notification', { title: 1 }],
        {
          status: 'rejected',
          reason: 'invalid args `title` for command `show_notification`: invalid type: integer `1`, expected a string',
        },
      ],
    ];
    for (const [[cmd, args], expected] of cases) {
      assert.deepEqual(await invoke(cmd, args), expected, cmd);
    }
  });

  test('a scheduled reminder comes back in its stored form', async () => {
    const reminder = {
      id: 'rem_e2e',
      task_client_id: 'task_e2e',
      task_text: 'Line\nbreak "quoted" café',
      fire_date: '2099-01-01T10:00:00+02:00',
      recurrence: { frequency: 'weekly', customDays: [1, 3], endDate: '2099-12-31 23:59:59 +0100' },
      taskText: 'ignored',
    };
    assert.deepEqual(await invoke('schedule_reminder', { reminder }), { status: 'resolved', value: 'rem_e2e' });
    const pending = await invoke('get_pending_reminders', {});
    assert.equal(pending.status, 'resolved');
    assert.equal(pending.value.length, 1);
    const { createdAt, ...stored } = pending.value[0];
    assert.match(createdAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?Z$/);
    assert.deepEqual(stored, {
      id: 'rem_e2e',
      taskClientId: 'task_e2e',
      taskText: 'Line\nbreak "quoted" café',
      reminderText: null,
      fireDate: '2099-01-01T08:00:00Z',
      recurrence: { frequency: 'weekly', customDays: [1, 3], endDate: '2099-12-31T22:59:59Z' },
    });
    assert.deepEqual(await invoke('cancel_reminder', { reminderId: 'rem_e2e' }), { status: 'resolved', value: null });
    assert.deepEqual(await invoke('get_pending_reminders', {}), { status: 'resolved', value: [] });
  });

  test('open_external hands allowed links over unchanged and refuses the rest', async () => {
    const allowed = ['HTTPS://example.com/a?b=1&c=%20d#e', 'mailto:someone@example.com?subject=Hi', 'tel:+49301234567'];
    for (const url of allowed) {
      assert.deepEqual(await invoke('open_external', { url }), { status: 'resolved', value: null }, url);
    }
    await waitFor(() => openedLinks().length === allowed.length, { what: 'the handler to run', timeoutMs: 10000 });
    assert.deepEqual(openedLinks().sort(), [...allowed].sort());

    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'example.com', ' https://example.com', 'https://a\n.example']) {
      const answer = await invoke('open_external', { url });
      assert.equal(answer.status, 'rejected', url);
      assert.match(answer.reason, /^Failed to open URL: /, url);
    }
    assert.equal(openedLinks().length, allowed.length);
  });

  test('"close-window" from the page hides the window, whatever its payload', async () => {
    for (const payload of [{ reason: 'esc' }, null, 'x']) {
      assert.equal((await invoke('plugin:window|show', {})).status, 'resolved');
      await waitFor(() => popupVisible(desktop.display), { what: 'the window to show' });
      const emitted = await shell.evaluate('await window.__Q7_SHELL__.emit("close-window", arguments[0]); return true;', [payload]);
      assert.equal(emitted.status, 'resolved');
      await waitFor(() => !popupVisible(desktop.display), { what: 'the window to hide' });
    }
    // Hidden already: a second one changes nothing and answers nothing.
    const again = await shell.evaluate('await window.__Q7_SHELL__.emit("close-window"); return true;');
    assert.equal(again.status, 'resolved');
    assert.equal(popupVisible(desktop.display), false);
  });

  test('the hotkey brings a minimised, hidden window back mapped and focused, once restored', async () => {
    const listening = await shell.evaluate(`
      window.__restored = [];
      await window.__Q7_SHELL__.listen('window-restored', (e) => window.__restored.push(e.payload));
      return true;`);
    assert.equal(listening.status, 'resolved');
    assert.equal((await invoke('plugin:window|show', {})).status, 'resolved');
    await waitFor(() => popupVisible(desktop.display), { what: 'the window to show' });
    assert.equal((await invoke('plugin:window|minimize', {})).status, 'resolved');
    assert.equal((await invoke('plugin:window|hide', {})).status, 'resolved');
    await waitFor(() => !popupVisible(desktop.display), { what: 'the window to hide' });

    x11(desktop.display, 'xdotool', ['key', 'alt+space']);
    await waitFor(() => popupVisible(desktop.display), { what: 'the toggle to show the window' });
    const id = x11(desktop.display, 'xdotool', ['search', '--onlyvisible', '--name', '^Q7-Tasks$']).split('\n')[0];
    await waitFor(() => /Normal/.test(x11(desktop.display, 'xprop', ['-id', id, 'WM_STATE'])), {
      what: 'the window to be de-iconified',
    });
    await waitFor(() => x11(desktop.display, 'xdotool', ['getwindowfocus']) === id, { what: 'the focus' });
    await waitFor(async () => (await shell.execute('return window.__restored.length')) === 1, {
      what: '"window-restored"',
    });
    assert.deepEqual(await shell.execute('return window.__restored'), [null]);

    // Visible: the same key hides it, and nothing is sent.
    x11(desktop.display, 'xdotool', ['key', 'alt+space']);
    await waitFor(() => !popupVisible(desktop.display), { what: 'the toggle to hide the window' });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await shell.execute('return window.__restored'), [null]);
  });
});
