// Helpers for tests of the hotkey and the tray: helper processes that talk in
// lines, the stand-in tray host, and xdotool on the test's display.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import path from 'node:path';

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { launchShell, repoRoot, startDesktop, waitFor, waitForPageDisplay } from './shell.mjs';

export const hostPath = path.join(repoRoot, 'build/tests/fake_tray_host');
export const holderPath = path.join(repoRoot, 'build/tests/x_key_holder');

// A helper process that talks in lines; `lines` fills up, `next(pattern)` waits.
export function lineProcess(file, args, env) {
  const child = spawn(file, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  let partial = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    lines.push(...parts.filter(Boolean));
  });
  let seen = 0;
  return {
    child,
    lines,
    // The next line after those already taken that matches.
    async next(pattern, what) {
      return waitFor(() => {
        while (seen < lines.length) {
          const line = lines[seen++];
          if (pattern.test(line)) return line;
        }
        return false;
      }, { what });
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      child.kill('SIGTERM');
      await exited;
    },
  };
}

// The stand-in tray host on the test's session bus: `command('click 3')` and so on.
export async function startTrayHost(env) {
  const host = lineProcess(hostPath, [], env);
  await host.next(/^ready$/, 'the tray host');
  return {
    ...host,
    async command(line) {
      host.child.stdin.write(`${line}\n`);
      return JSON.parse(await host.next(/^\{"(done|layout|error)"/, `the host's answer to ${line}`));
    },
  };
}

// Another X client holding one key combination until stopped.
export async function holdKey(env, keysym, ...modifiers) {
  const holder = lineProcess(holderPath, [keysym, ...modifiers], env);
  await holder.next(/^held$/, `the other client to grab ${[...modifiers, keysym].join('+')}`);
  return holder;
}

// Whether some X client holds the combination already: another client's grab of it
// is refused (the helper ends on the X error before it says "held").
export function comboTaken(env, keysym, ...modifiers) {
  const tried = spawnSync(holderPath, [keysym, ...modifiers], { env, input: '', encoding: 'utf8', timeout: 10000 });
  if (tried.error) throw tried.error;
  return !tried.stdout.includes('held');
}

export function popupVisible(display) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Q7-Tasks$'], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
    }).trim().length > 0;
  } catch {
    return false;
  }
}

// Runs xdotool on the display; returns what it printed.
export function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }).trim();
}

// A suite's desktop with a window manager, the stand-in tray host and the program
// with its item registered and its page shown: `tray.desktop`, `.home`, `.env`,
// `.host` and `.shell` (a test that stops the program itself clears `shell`).
// `env` is added to the program's environment.
export function trayShellForSuite({ env = {} } = {}) {
  const tray = {};
  before(async () => {
    tray.desktop = await startDesktop({ windowManager: true });
    tray.home = tray.desktop.freshHome();
    tray.env = tray.desktop.env(tray.home);
    tray.host = await startTrayHost(tray.env);
    tray.shell = await launchShell(tray.desktop, { home: tray.home, env });
    await tray.host.next(/^\{"registered":/, 'the item to register with the watcher');
    await tray.shell.stdout.waitForLine(/^\[app-ready\] /);
    await waitForPageDisplay(tray.desktop);
  });
  after(async () => {
    await tray.shell?.stop();
    await tray.host?.stop();
    await tray.desktop?.stop();
  });
  tray.hideWindow = async () => {
    assert.equal((await tray.shell.invoke('plugin:window|hide', {})).status, 'resolved');
    await waitFor(() => !popupVisible(tray.desktop.display), { what: 'the window to hide' });
  };
  return tray;
}
