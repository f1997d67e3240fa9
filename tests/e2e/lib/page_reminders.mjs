// Reminders as a user sets them in the task page of the real program: seeded
// tasks, the reminder dialog, the task's mark, and the shell's pending list.
import assert from 'node:assert/strict';
import { sleep, waitFor } from './shell.mjs';

export const MINUTE_MS = 60_000;
/** How often the shell's scheduler looks for due reminders. */
export const TICK_MS = 10_000;

export function task(id, text) {
  return { id, text, createdAt: 1, updatedAt: 1, textUpdatedAt: 1, isPinned: false, sort_order: 0, isDirty: false };
}

// Stores tasks (and anything else) in the page's local storage, then reloads it.
export async function seed(shell, values) {
  await shell.execute(
    `for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); location.reload();`,
    [values],
  );
  await waitFor(async () => (await shell.execute('return document.querySelectorAll("[data-task-id]").length')) > 0, {
    what: 'the tasks to show',
  });
}

export const markOf = (shell, taskId) =>
  shell.execute(`return document.querySelector('[data-task-id="${taskId}"] button[aria-label$="reminder"]')?.getAttribute('aria-label') ?? null`);

// Opens the task's dialog, fills the form for the start of the minute `minutesAhead`
// from now (0: this minute, already begun) and saves it. Returns that time.
// `typed`: the time goes in as a person types it, four digits one key after the other.
export async function setReminder(shell, taskId, { minutesAhead, message, daily = false, typed = false }) {
  await waitFor(async () => (await markOf(shell, taskId)) !== null, { what: 'the reminder control' });
  await shell.execute(`document.querySelector('[data-task-id="${taskId}"] button[aria-label$="reminder"]').click()`);
  await waitFor(() => shell.execute('return !!document.querySelector("[data-reminder-dialog]")'), { what: 'the dialog' });
  const fire = await shell.execute(
    `const click = (text) => [...document.querySelectorAll('[data-reminder-dialog] button')].find((b) => b.textContent.trim() === text).click();
     click('Custom...');
     return true;`,
  );
  assert.ok(fire);
  await waitFor(() => shell.execute('return !!document.getElementById("reminder-date")'), { what: 'the form' });
  const fireAt = await shell.execute(
    `const t = new Date(Date.now() + arguments[0] * 60000); t.setSeconds(0, 0);
     const pad = (n) => String(n).padStart(2, '0');
     const set = (el, v) => {
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
       el.dispatchEvent(new Event('input', { bubbles: true }));
     };
     set(document.getElementById('reminder-date'), t.getFullYear() + '-' + pad(t.getMonth() + 1) + '-' + pad(t.getDate()));
     if (!arguments[2]) set(document.getElementById('reminder-time'), pad(t.getHours()) + ':' + pad(t.getMinutes()));
     set(document.getElementById('reminder-message'), arguments[1]);
     return t.getTime();`,
    [minutesAhead, message, typed],
  );
  if (typed) await typeTime(shell, fireAt);
  if (daily) {
    await shell.click('#reminder-repeat');
    await waitFor(() => shell.execute('return document.querySelectorAll("[role=option]").length === 6'), { what: 'the repeat options' });
    await shell.click('[role=option]:nth-child(2)');
    await waitFor(async () => (await shell.execute('return document.getElementById("reminder-repeat").textContent')).includes('Daily'), {
      what: 'Daily chosen',
    });
  }
  await shell.execute(
    `[...document.querySelectorAll('[data-reminder-dialog] button')].find((b) => b.textContent.trim() === 'Set Reminder').click()`,
  );
  await waitFor(async () => (await markOf(shell, taskId)) === 'Edit reminder', { what: 'the reminder mark' });
  return fireAt;
}

// Types the local hours and minutes of `at` into the Time field digit by digit
// ("0854"), each a real key press through the driver.
export async function typeTime(shell, at) {
  await shell.click('#reminder-time');
  await shell.execute(`document.getElementById('reminder-time').select?.()`);
  const time = new Date(at);
  const digits = String(time.getHours()).padStart(2, '0') + String(time.getMinutes()).padStart(2, '0');
  for (const digit of digits) await shell.keys(digit);
  // Tab out, as a person moves on to the next field.
  await shell.keys('\uE004');
}

// Completes the task by clicking its check box.
export const completeTask = (shell, taskId) =>
  shell.execute(`document.querySelector('[data-task-id="${taskId}"] [aria-label^="Complete task"]').click()`);

/** The reminders the shell's scheduler holds. */
export async function pending(shell) {
  const result = await shell.invoke('get_pending_reminders', {});
  assert.equal(result.status, 'resolved', result.reason);
  return result.value;
}

// At least `ms` left before the start of the next minute, so a reminder for it
// is set (and the program restarted) in time.
export async function awayFromMinuteEnd(ms) {
  const left = MINUTE_MS - (Date.now() % MINUTE_MS);
  if (left < ms) await sleep(left + 1000);
}
