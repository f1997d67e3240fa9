// Start-up and stop of the real binary; local storage across restarts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { binaryPath, launchShell, runBinary, sleep, startDesktop, waitFor } from './lib/shell.mjs';

describe('process lifecycle', () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => {
    await desktop?.stop();
  });

  test('without a display the process ends with 101 and one line on standard error', async () => {
    const env = desktop.env(desktop.freshHome());
    delete env.DISPLAY;
    const run = await runBinary(env);
    assert.equal(run.code, 101);
    assert.deepEqual(run.stdout, []);
    assert.equal(run.stderr.length, 1, run.stderr.join('\n'));
  });

  test('a local storage value survives a restart', async () => {
    const home = desktop.freshHome();
    const first = await launchShell(desktop, { home });
    await first.execute(`localStorage.setItem('q7_e2e_value', 'kept ' + 42)`);
    await first.stop();
    const second = await launchShell(desktop, { home });
    try {
      assert.equal(await second.execute(`return localStorage.getItem('q7_e2e_value')`), 'kept 42');
    } finally {
      await second.stop();
    }
    for (const dir of ['.local/share/nv-task-manager', '.cache/nv-task-manager']) {
      assert.equal(statSync(path.join(home, dir)).mode & 0o777, 0o700, dir);
    }
  });

  test('closing the window ends the program with exit code 0 and nothing on standard error', async () => {
    // The driver starts the program through a wrapper that keeps what the driver can't
    // tell: the exit code and the program's own standard error.
    const dir = mkdtempSync(path.join(tmpdir(), 'q7-close-'));
    const wrapper = path.join(dir, 'run');
    writeFileSync(wrapper, `#!/bin/sh\n"${binaryPath}" "$@" 2>"${dir}/stderr"\necho $? >"${dir}/exit"\n`, { mode: 0o755 });
    const shell = await launchShell(desktop, { binary: wrapper });
    try {
      // The page goes with the window: close it after the script has answered.
      await shell.execute(
        `setTimeout(() => window.__Q7_SHELL__.invoke('plugin:window|close'), 200); return true`,
      );
      await waitFor(() => existsSync(path.join(dir, 'exit')) && readFileSync(path.join(dir, 'exit'), 'utf8').endsWith('\n'), {
        what: 'the program to end',
      });
      assert.equal(readFileSync(path.join(dir, 'exit'), 'utf8').trim(), '0');
      assert.equal(readFileSync(path.join(dir, 'stderr'), 'utf8'), '');
    } finally {
      await shell.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a stop request ends the process with exit code 0 and nothing on standard error', async () => {
    const child = spawn(binaryPath, [], { env: desktop.env(desktop.freshHome()), stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    let stdout = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.stdout.on('data', (d) => (stdout += d));
    const closed = new Promise((resolve) => child.once('close', (code) => resolve(code)));
    // Stop only once set-up has run (a signal before the loop runs is the default one)
    // and "app-ready" has gone out: an event the exit stops is reported as not delivered.
    await waitFor(() => stdout.includes('[app-ready] Event emitted'), { what: 'the app-ready line' });
    assert.equal(child.exitCode, null, 'the program is still running');
    child.kill('SIGTERM');
    assert.equal(await closed, 0);
    assert.equal(stderr, '');
  });
});
