// The stand-in notification server (tests/e2e/fake_notification_server.cpp) on a
// test's session bus: resolves once it owns the name; `notifications` fills up
// with what the program sent.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { repoRoot } from './shell.mjs';

export const notificationServerPath = path.join(repoRoot, 'build/tests/fake_notification_server');

export async function startNotificationServer(env) {
  const child = spawn(notificationServerPath, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  // It also ends with its bus; this covers a test file that fails before `after`.
  process.once('exit', () => child.kill('SIGKILL'));
  const notifications = [];
  let partial = '';
  let ready;
  const isReady = new Promise((resolve, reject) => {
    ready = resolve;
    child.once('exit', (code) => reject(new Error(`notification server exited (${code})`)));
  });
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const lines = (partial + chunk).split('\n');
    partial = lines.pop();
    for (const line of lines) {
      if (line === 'ready') ready();
      else if (line) notifications.push(JSON.parse(line));
    }
  });
  await isReady;
  return {
    notifications,
    withBody: (body) => notifications.filter((n) => n.body === body),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}
