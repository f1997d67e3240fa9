// Reminders set in the page of the real program: the dialog, the notification
// through a stand-in notification server, the task's mark, and restarts with and
// without a sync code (the layer's stand-in answers at the page's build address).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cloudQuery, sqlLiteral } from './lib/cloud.mjs';
import { launchShell, sleep, startDesktop, waitFor } from './lib/shell.mjs';
import { MINUTE_MS, TICK_MS, awayFromMinuteEnd, markOf, pending, seed, setReminder, task } from './lib/page_reminders.mjs';
import { startNotificationServer } from './lib/notification_server.mjs';

describe('reminders set in the page', () => {
  let desktop;
  let server;
  const shells = [];
  before(async () => {
    desktop = await startDesktop();
    server = await startNotificationServer(desktop.env(desktop.freshHome()));
  });
  after(async () => {
    for (const s of shells) await s.stop();
    await server?.stop();
    await desktop?.stop();
  });
  const launch = async (home) => {
    const shell = await launchShell(desktop, { home });
    shells.push(shell);
    return shell;
  };

  test('without a sync code: a one-time reminder fires and loses its mark, a daily one keeps both, restarts bring no burst', async () => {
    const home = desktop.freshHome();
    let shell = await launch(home);
    const dayAgo30 = Date.now() - 30 * 86_400_000 - 3_600_000;
    await seed(shell, {
      tasks: JSON.stringify([task('task_1_once', 'Stretch'), task('task_2_daily', 'Water plants'), task('task_3_old', 'Old daily'), task('task_4_restart', 'After restart')]),
      'q7-reminders': JSON.stringify([
        { id: 'rem_1_old', taskClientId: 'task_3_old', taskText: 'Old daily', reminderText: 'Old daily note', fireDate: new Date(dayAgo30).toISOString(), recurrence: { frequency: 'daily' }, createdAt: new Date(dayAgo30).toISOString() },
      ]),
    });

    // The old daily reminder reaches the shell at its next time, not in a burst now.
    await waitFor(async () => (await pending(shell)).some((r) => r.id === 'rem_1_old'), { what: 'the old reminder in the shell' });
    const old = (await pending(shell)).find((r) => r.id === 'rem_1_old');
    assert.ok(Date.parse(old.fireDate) > Date.now(), `next time ${old.fireDate} lies ahead`);

    await awayFromMinuteEnd(20_000);
    await setReminder(shell, 'task_1_once', { minutesAhead: 0, message: 'Stretch now' });
    const shown = await waitFor(() => server.withBody('Stretch now')[0], { timeoutMs: TICK_MS + 10_000, what: 'the one-time notification' });
    assert.equal(shown.summary, 'Norrivane Tasks');
    await waitFor(async () => (await markOf(shell, 'task_1_once')) === 'Set reminder', { what: 'the mark to go' });

    const dailyAt = await setReminder(shell, 'task_2_daily', { minutesAhead: 1, message: 'Daily water', daily: true });
    await waitFor(() => server.withBody('Daily water')[0], { timeoutMs: MINUTE_MS + 2 * TICK_MS + 5000, what: 'the daily notification' });
    await sleep(2000);
    assert.equal(await markOf(shell, 'task_2_daily'), 'Edit reminder');
    const daily = (await pending(shell)).find((r) => r.reminderText === 'Daily water');
    assert.equal(Date.parse(daily.fireDate), dailyAt + 86_400_000);

    // Set before a restart, it fires once after it.
    await awayFromMinuteEnd(25_000);
    await setReminder(shell, 'task_4_restart', { minutesAhead: 1, message: 'After restart' });
    await shell.stop();
    shell = await launch(home);
    await waitFor(() => server.withBody('After restart')[0], { timeoutMs: MINUTE_MS + 2 * TICK_MS + 5000, what: 'the notification after the restart' });
    await sleep(TICK_MS + 2000);
    assert.equal(server.withBody('After restart').length, 1);
    assert.equal(server.withBody('Old daily note').length, 0, 'no burst of the old daily reminder');
    assert.equal(server.withBody('Stretch now').length, 1);
    await waitFor(async () => (await markOf(shell, 'task_4_restart')) === 'Set reminder', { what: 'the mark to go after firing' });
    assert.equal(await markOf(shell, 'task_2_daily'), 'Edit reminder');
  });

  test('with a sync code: the row is stored encrypted, and the reminder fires once after a restart', async () => {
    const code = `S${Math.random().toString(36).slice(2, 9).toUpperCase()}`.padEnd(8, 'Y');
    const home = desktop.freshHome();
    let shell = await launch(home);
    await seed(shell, { syncCode: code, [`tasks_${code}`]: JSON.stringify([task('task_9_sync', 'Synced task')]) });
    await waitFor(() => shell.stdout.lines.some((l) => l.includes('Realtime subscription status: SUBSCRIBED')), { what: 'the realtime channel' });

    await awayFromMinuteEnd(25_000);
    await setReminder(shell, 'task_9_sync', { minutesAhead: 1, message: 'Synced note' });
    const rows = await waitFor(() => {
      const found = cloudQuery(`SELECT reminder_id, task_text, reminder_text, deleted FROM public."Q7_reminders" WHERE sync_code = ${sqlLiteral(code)}`);
      return found.length === 1 && found;
    }, { what: 'the reminder row' });
    assert.doesNotMatch(JSON.stringify(rows), /Synced/);
    assert.match(rows[0].task_text, /^[A-Za-z0-9+/]{22}==:/);

    await shell.stop();
    shell = await launch(home);
    await waitFor(() => server.withBody('Synced note')[0], { timeoutMs: MINUTE_MS + 2 * TICK_MS + 5000, what: 'the notification after the restart' });
    await sleep(TICK_MS + 2000);
    assert.equal(server.withBody('Synced note').length, 1);
    await waitFor(() => cloudQuery(`SELECT deleted FROM public."Q7_reminders" WHERE reminder_id = ${sqlLiteral(rows[0].reminder_id)}`)[0]?.deleted === true, {
      what: 'the fired row marked deleted',
    });
    assert.ok(!shell.stdout.lines.some((l) => l.includes(code)), 'the sync code never reaches the log');
  });
});
