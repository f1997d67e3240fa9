// Reminders in the real binary: the scheduler's notification through a stand-in
// notification server on the private session bus, and the events the page receives.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchShell, startDesktop, waitFor } from './lib/shell.mjs';
import { startNotificationServer } from './lib/notification_server.mjs';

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

describe('reminders without a notification server', () => {
  let desktop;
  let shell;
  before(async () => {
    desktop = await startDesktop();
    shell = await launchShell(desktop);
    await pageReady(shell);
    await recordReminderEvents(shell);
  });
  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  test('the failure is logged and both events still reach the page', async () => {
    const id = 'rem_1700000000002_quiet';
    await invoke(shell, 'schedule_reminder', { reminder: reminder(id, new Date().toISOString()) });
    // The sound library writes its own complaints to standard error in pieces, so
    // the program's whole line may land after the start of one of them.
    await shell.stderr.waitForLine(/(^|\) )Failed to show notification: .+/, TICK_MS + 5000);
    const events = await waitFor(async () => {
      const list = await reminderEvents(shell, id);
      return list.length >= 2 && list;
    }, { what: 'both reminder events' });
    assert.deepEqual(events.map((e) => e.name), ['reminder-fired', 'reminder-completed']);
  });
});
