// Reminders in the real binary: the scheduler's notification through a stand-in
// notification server on the private session bus, and the events the page receives.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchShell, startDesktop, waitFor } from './lib/shell.mjs';
import { notificationServerPath, startNotificationServer } from './lib/notification_server.mjs';

const TICK_MS = 10_000;

// The page hands the shell its own reminders at start and cancels there what it
// does not know: commands sent straight to the shell wait until it has.
function pageReady(shell) {
  return shell.stdout.waitForLine(/\[useReminder\] Reminders handed to the shell: /);
}

// Listens for both reminder events in the page, in arrival order.
async function recordReminderEvents(shell) {
  const result = await shell.evaluate(`
    window.__reminderEvents = [];
    const record = (name) => (e) => window.__reminderEvents.push({
      name, payload: typeof e.payload === 'string' && name === 'reminder-fired' ? JSON.parse(e.payload) : e.payload });
    await window.__Q7_SHELL__.listen('reminder-fired', record('reminder-fired'));
    await window.__Q7_SHELL__.listen('reminder-completed', record('reminder-completed'));
  `);
  assert.equal(result.status, 'resolved', result.reason);
}

async function reminderEvents(shell, id) {
  const events = await shell.execute('return window.__reminderEvents');
  return events.filter((e) => (e.name === 'reminder-fired' ? e.payload.id : e.payload) === id);
}

async function invoke(shell, cmd, args) {
  const result = await shell.evaluate('return await window.__Q7_SHELL__.invoke(arguments[0], arguments[1]);', [cmd, args]);
  assert.equal(result.status, 'resolved', result.reason);
  return result.value;
}

function reminder(id, fireDate, extra = {}) {
  return { id, task_client_id: `task-${id}`, task_text: `Task ${id}`, fire_date: fireDate, ...extra };
}

describe('reminders with a notification server', () => {
  let desktop;
  let server;
  let shell;
  before(async () => {
    desktop = await startDesktop();
    const home = desktop.freshHome();
    server = await startNotificationServer(desktop.env(home));
    shell = await launchShell(desktop, { home });
    await pageReady(shell);
    await recordReminderEvents(shell);
  });
  after(async () => {
    await shell?.stop();
    await server?.stop();
    await desktop?.stop();
  });

  test('a reminder due now is shown within one tick, fired before completed', async () => {
    const id = 'rem_1700000000000_once';
    const fireDate = new Date().toISOString();
    assert.equal(await invoke(shell, 'schedule_reminder', { reminder: reminder(id, fireDate, { reminder_text: 'Stretch <now> & drink' }) }), id);

    const shown = await waitFor(() => server.notifications.find((n) => n.body.includes('Stretch')), {
      timeoutMs: TICK_MS + 5000,
      what: 'the notification',
    });
    assert.equal(shown.summary, 'Norrivane Tasks');
    assert.equal(shown.body, 'Stretch &lt;now&gt; &amp; drink');

    const events = await waitFor(async () => {
      const list = await reminderEvents(shell, id);
      return list.length >= 2 && list;
    }, { what: 'both reminder events' });
    assert.deepEqual(events.map((e) => e.name), ['reminder-fired', 'reminder-completed']);
    assert.equal(events[0].payload.reminderText, 'Stretch <now> & drink');
    assert.deepEqual(await invoke(shell, 'get_pending_reminders', {}), []);
    await shell.stdout.waitForLine(new RegExp(`^Notification shown successfully for: ${id}$`));
  });

  test('a daily reminder stays stored with its next fire time', async () => {
    const id = 'rem_1700000000001_daily';
    const fire = new Date(Date.now() - 1000);
    fire.setUTCMilliseconds(0);
    await invoke(shell, 'schedule_reminder', { reminder: reminder(id, fire.toISOString(), { recurrence: { frequency: 'daily' } }) });

    const fired = await waitFor(async () => (await reminderEvents(shell, id))[0], {
      timeoutMs: TICK_MS + 5000,
      what: 'reminder-fired',
    });
    assert.equal(fired.payload.fireDate, fire.toISOString().replace('.000Z', 'Z'));
    const pending = await invoke(shell, 'get_pending_reminders', {});
    assert.equal(pending.length, 1);
    const next = new Date(fire.getTime() + 86_400_000).toISOString().replace('.000Z', 'Z');
    assert.equal(pending[0].fireDate, next);
    assert.deepEqual((await reminderEvents(shell, id)).map((e) => e.name), ['reminder-fired']);
  });
});

// A developer's machine has a notification daemon installed that a bus of the
// machine's default session configuration starts on demand: here a stand-in in a
// folder of D-Bus services that the environment the tests run in points to (the
// XDG data folders and the HOME such a bus searches). The test's own bus must not
// start it. Returns `restoreEnv()`, which puts the environment back, and `remove()`
// (a bus watches its service folders: removed, the service is gone).
function installActivatableNotificationServer() {
  const machine = mkdtempSync(path.join(tmpdir(), 'q7-e2e-machine-'));
  const service = `[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=${notificationServerPath}\n`;
  const home = path.join(machine, 'home');
  for (const share of [path.join(machine, 'share'), path.join(home, '.local/share')]) {
    mkdirSync(path.join(share, 'dbus-1/services'), { recursive: true });
    writeFileSync(path.join(share, 'dbus-1/services/org.freedesktop.Notifications.service'), service);
  }
  const saved = { HOME: process.env.HOME, XDG_DATA_HOME: process.env.XDG_DATA_HOME, XDG_DATA_DIRS: process.env.XDG_DATA_DIRS };
  Object.assign(process.env, { HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), XDG_DATA_DIRS: path.join(machine, 'share') });
  return {
    restoreEnv() {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    },
    remove: () => rmSync(machine, { recursive: true, force: true }),
  };
}

function busCall(address, method) {
  return execFileSync('dbus-send', ['--bus=' + address, '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', `org.freedesktop.DBus.${method}`], {
    encoding: 'utf8',
    timeout: 10000,
  });
}

// What a bus of the machine's default session configuration could start in this environment.
async function defaultBusActivatableNames() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const address = await new Promise((resolve, reject) => {
      bus.stdout.once('data', (d) => resolve(d.toString().split('\n')[0].trim()));
      bus.once('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
    });
    return busCall(address, 'ListActivatableNames');
  } finally {
    bus.kill('SIGKILL');
  }
}

for (const { title, machine } of [
  { title: 'reminders without a notification server', machine: null },
  { title: 'reminders without a notification server, one installed on the machine', machine: installActivatableNotificationServer },
]) {
  describe(title, () => {
    let desktop;
    let shell;
    let installed;
    before(async () => {
      installed = machine?.();
      try {
        if (machine) assert.match(await defaultBusActivatableNames(), /"org\.freedesktop\.Notifications"/, 'the stand-in is installed for activation');
        desktop = await startDesktop();
      } finally {
        installed?.restoreEnv();
      }
      shell = await launchShell(desktop);
      await pageReady(shell);
      await recordReminderEvents(shell);
    });
    after(async () => {
      await shell?.stop();
      await desktop?.stop();
      installed?.remove();
    });

    test('the failure is logged and both events still reach the page', async () => {
      const id = 'rem_1700000000002_quiet';
      await invoke(shell, 'schedule_reminder', { reminder: reminder(id, new Date().toISOString()) });
      await shell.stderr.waitForLine(/^Failed to show notification: .+/, TICK_MS + 5000);
      const events = await waitFor(async () => {
        const list = await reminderEvents(shell, id);
        return list.length >= 2 && list;
      }, { what: 'both reminder events' });
      assert.deepEqual(events.map((e) => e.name), ['reminder-fired', 'reminder-completed']);
      assert.doesNotMatch(busCall(desktop.busAddress, 'ListNames'), /"org\.freedesktop\.Notifications"/);
    });
  });
}
