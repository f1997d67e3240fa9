// Reminders set in the page of the real program: the dialog, the notification
// through a stand-in notification server, the task's mark, and restarts with and
// without a sync code (the layer's stand-in answers at the page's build address).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cloudQuery, sqlLiteral } from './lib/cloud.mjs';
import { launchShell, sleep, startDesktop, waitFor } from './lib/shell.mjs';
import { MINUTE_MS, TICK_MS, awayFromMinuteEnd, completeTask, markOf, pending, seed, setReminder, task } from './lib/page_reminders.mjs';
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

  test('without a sync code: a one-time reminder fires and loses its mark, a daily one keeps both, a missed one notifies once and not again after a restart', async () => {
    const home = desktop.freshHome();
    let shell = await launch(home);
    const dayAgo30 = Date.now() - 30 * 86_400_000 - 3_600_000;
    await seed(shell, {
      tasks: JSON.stringify([task('task_1_once', 'Stretch'), task('task_2_daily', 'Water plants'), task('task_3_old', 'Old daily'), task('task_4_restart', 'After restart')]),
      'q7-reminders': JSON.stringify([
        { id: 'rem_1_old', taskClientId: 'task_3_old', taskText: 'Old daily', reminderText: 'Old daily note', fireDate: new Date(dayAgo30).toISOString(), recurrence: { frequency: 'daily' }, createdAt: new Date(dayAgo30).toISOString() },
      ]),
    });

    // Missed while the program was closed: one notification at the next check (not one per
    // missed day), then the next occurrence after now at its time of day.
    await waitFor(() => server.withBody('Old daily note')[0], { timeoutMs: 2 * TICK_MS + 10_000, what: 'the missed daily notification' });
    const old = await waitFor(async () => {
      const found = (await pending(shell)).find((r) => r.id === 'rem_1_old');
      return found && Date.parse(found.fireDate) > Date.now() && found;
    }, { what: 'the old reminder moved on' });
    assert.equal(Date.parse(old.fireDate), dayAgo30 + 31 * 86_400_000);
    await sleep(TICK_MS + 2000);
    assert.equal(server.withBody('Old daily note').length, 1, 'one notification for all the missed days');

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
    assert.equal(server.withBody('Old daily note').length, 1, 'no second notification of the missed daily reminder after the restart');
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

  test('a time typed digit by digit is the time saved; a completed task loses its reminder once the undo has passed, an undone one keeps it', async () => {
    const shell = await launch(desktop.freshHome());
    await seed(shell, {
      tasks: JSON.stringify([task('task_5_typed', 'Typed time'), task('task_6_done', 'Done soon'), task('task_7_undo', 'Undone')]),
    });
    // Without a sync code the page asks for one once the database has answered; a
    // reminder dialog opened before that lies beneath it, and its field takes no click.
    await waitFor(() => shell.execute('return !!document.querySelector(\'[data-sync-dialog="code"]\')'), {
      what: 'the page to ask for a sync code',
    });

    // This minute, typed as four digits: due already, so it fires at the next check.
    await awayFromMinuteEnd(40_000);
    const typedAt = await setReminder(shell, 'task_5_typed', { minutesAhead: 0, message: 'Typed note', typed: true });
    const utc = new Date(typedAt).toISOString().replace('T', ' ').replace('.000Z', ' UTC');
    await waitFor(() => shell.stdout.lines.some((l) => l.startsWith(`[schedule_reminder] Fire at: ${utc} `)), { what: `the shell to get ${utc}` });
    await waitFor(() => server.withBody('Typed note')[0], { timeoutMs: 2 * TICK_MS + 5000, what: 'the notification at the typed time' });

    await awayFromMinuteEnd(35_000);
    await setReminder(shell, 'task_6_done', { minutesAhead: 1, message: 'Done soon note' });
    await setReminder(shell, 'task_7_undo', { minutesAhead: 1, message: 'Undone note' });
    const holds = async (text) => (await pending(shell)).some((r) => r.reminderText === text);
    await completeTask(shell, 'task_6_done');
    assert.ok(await holds('Done soon note'), 'kept while the undo is open');
    await waitFor(async () => !(await holds('Done soon note')), { timeoutMs: 12_000, what: 'the reminder cancelled once the undo has passed' });
    assert.deepEqual(
      (await shell.execute(`return JSON.parse(localStorage.getItem('q7-reminders') || '[]').map((r) => r.taskClientId)`)).sort(),
      ['task_7_undo'],
    );

    await completeTask(shell, 'task_7_undo');
    await waitFor(() => shell.execute(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Undo')`), { what: 'the undo' });
    await shell.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Undo').click()`);
    await waitFor(() => shell.execute(`return !!document.querySelector('[data-task-id="task_7_undo"]')`), { what: 'the task back' });
    await sleep(6000);
    assert.ok(await holds('Undone note'), 'an undone completion keeps the reminder');

    await waitFor(() => server.withBody('Undone note')[0], { timeoutMs: MINUTE_MS + 2 * TICK_MS + 5000, what: 'the undone task\'s notification' });
    await sleep(TICK_MS + 2000);
    assert.equal(server.withBody('Done soon note').length, 0, 'no notification for the completed task');
  });
});
