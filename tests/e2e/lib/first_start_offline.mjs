// Run by sync_unreachable.test.mjs inside a network namespace of its own, where
// nothing answers on the stand-in's address: the real program's first start with
// the cloud down. `bring back` starts a bridge on that address to the unix
// socket named by Q7_CLOUD_BRIDGE, which the test joins to the layer's stand-in.
// Exits 0 when every step held; a failed step throws and exits non-zero.
import assert from 'node:assert/strict';
import { bridgeTo } from './bridge.mjs';
import { launchShell, startDesktop, waitFor } from './shell.mjs';

const STAND_IN_PORT = 54321;
const UNREACHABLE = "The sync service can't be reached right now.";
const RAW = /TypeError|Load failed|Failed to fetch|NetworkError|AbortError/;

function bringBack(socketPath) {
  const server = bridgeTo({ path: socketPath });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(STAND_IN_PORT, '127.0.0.1', () => resolve(server));
  });
}

const pageText = (shell) => shell.execute('return document.body.innerText');
const shown = (shell, selector) => shell.execute(`return !!document.querySelector(${JSON.stringify(selector)})`);

const desktop = await startDesktop({ windowManager: true });
let shell;
let bridge;
try {
  shell = await launchShell(desktop);
  await waitFor(() => shown(shell, '[data-sync-dialog="code"]'), { what: 'the required sync code dialog' });
  await waitFor(async () => (await pageText(shell)).includes(UNREACHABLE), { what: 'the words that the service cannot be reached' });
  await shell.invoke('plugin:window|show', {});

  // Generate meets the same answer, in the same words and no exception text.
  await shell.click('[data-sync-action="generate"]');
  await waitFor(async () => !(await shell.execute('return document.querySelector("[data-sync-action=generate]").disabled')), {
    what: 'Generate answered',
  });
  assert.ok((await pageText(shell)).includes(UNREACHABLE));
  assert.doesNotMatch(await pageText(shell), RAW);

  // The dialog lets go, and the task list behind it takes a task.
  await shell.keys('\uE00C');
  await waitFor(async () => !(await shown(shell, '[data-sync-dialog]')), { what: 'the dialog closed by Esc' });
  await shell.click('input[data-task-input]');
  for (const key of 'kept on this device') await shell.keys(key);
  await shell.keys('\uE007');
  await waitFor(async () => (await pageText(shell)).includes('kept on this device'), { what: 'the task typed without the service' });
  assert.doesNotMatch(await pageText(shell), RAW);

  bridge = await bringBack(process.env.Q7_CLOUD_BRIDGE);
  await waitFor(() => shown(shell, '[data-sync-dialog="code"]'), { timeoutMs: 30000, what: 'the dialog back once the service answers' });
  await waitFor(async () => !(await pageText(shell)).includes(UNREACHABLE), { what: 'the words gone' });
  const logged = () => [...shell.stdout.lines, ...shell.stderr.lines].some((line) => line.includes('could not be reached'));
  await waitFor(logged, { what: 'the failure in the log' }).catch((error) => {
    console.log([...shell.stdout.lines, ...shell.stderr.lines].filter((line) => /SYNC|CONSOLE/.test(line)).slice(-30).join('\n'));
    throw error;
  });
  console.log('first start with the cloud down: every step held');
} finally {
  bridge?.close();
  await shell?.stop();
  await desktop.stop();
}
