// Test harness for the real binary: a private X display (Xvfb), D-Bus session bus and
// optional window manager, fresh HOME/XDG directories per start, WebKitWebDriver to
// run script in the page, stdout/stderr lines, and cleanup of every process started.
import { execFileSync, spawn } from 'node:child_process';
import { after, before } from 'node:test';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const binaryPath = process.env.Q7_BINARY ?? path.join(repoRoot, 'build/nv-task-manager');

const started = new Set();
function track(child) {
  started.add(child);
  child.once('exit', () => started.delete(child));
  return child;
}
// Last resort: nothing outlives the test file.
process.once('exit', () => {
  for (const child of started) {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { try { child.kill('SIGKILL'); } catch {} }
  }
});

export function spawnTracked(command, args, options) {
  return track(spawn(command, args, { detached: true, ...options }));
}

// In a network namespace by name: `ip netns exec` becomes the command (same
// process id), so stopping it by pid still works.
function spawnTrackedIn(netns, command, args, options) {
  return netns ? spawnTracked('ip', ['netns', 'exec', netns, command, ...args], options) : spawnTracked(command, args, options);
}

export async function stopProcess(child, signal = 'SIGTERM', graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try { process.kill(-child.pid, signal); } catch { child.kill(signal); }
  const timer = new Promise((resolve) => setTimeout(resolve, graceMs, 'timeout'));
  if ((await Promise.race([exited, timer])) === 'timeout') {
    try { process.kill(-child.pid, 'SIGKILL'); } catch { child.kill('SIGKILL'); }
    await exited;
  }
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function waitFor(check, { timeoutMs = 15000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}` + (lastError ? `: ${lastError.message}` : ''));
    }
    await sleep(intervalMs);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Collects a stream's text as whole lines.
export class LineLog {
  constructor() {
    this.lines = [];
    this.partial = '';
    this.waiters = [];
  }
  attach(stream) {
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      const parts = (this.partial + chunk).split('\n');
      this.partial = parts.pop();
      for (const line of parts) this.push(line);
    });
    stream.on('end', () => {
      if (this.partial) this.push(this.partial);
      this.partial = '';
    });
  }
  push(line) {
    this.lines.push(line);
    for (const w of [...this.waiters]) {
      if (w.pattern.test(line)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  }
  waitForLine(pattern, timeoutMs = 15000) {
    const found = this.lines.find((l) => pattern.test(l));
    if (found !== undefined) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const waiter = { pattern, resolve };
      this.waiters.push(waiter);
      setTimeout(() => {
        const i = this.waiters.indexOf(waiter);
        if (i >= 0) {
          this.waiters.splice(i, 1);
          reject(new Error(`no line matching ${pattern} within ${timeoutMs} ms; got:\n${this.lines.join('\n')}`));
        }
      }, timeoutMs);
    });
  }
}

const OPENBOX_RC = `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
`;

export const sessionBusConfigPath = path.join(repoRoot, 'tests/world/session-bus.conf');

const xmlText = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// tests/world/session-bus.conf plus the service folders a test means to have.
export function sessionBusConfig(serviceDirs) {
  return '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n' +
    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n<busconfig>\n' +
    `  <include>${xmlText(sessionBusConfigPath)}</include>\n` +
    serviceDirs.map((dir) => `  <servicedir>${xmlText(path.resolve(dir))}</servicedir>\n`).join('') +
    '</busconfig>\n';
}

// A dbus-daemon on the tests' bus configuration plus `serviceDirs`, its configuration
// written under `root`; `env` is what the services it starts get.
export async function startSessionBus(root, serviceDirs, env) {
  const busConfig = path.join(root, 'session-bus.conf');
  writeFileSync(busConfig, sessionBusConfig(serviceDirs));
  const dbus = spawnTracked('dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env,
  });
  const busAddress = await new Promise((resolve, reject) => {
    let text = '';
    dbus.stdout.on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    dbus.once('exit', (code) => reject(new Error(`dbus-daemon exited (${code})`)));
  });
  return { dbus, busAddress };
}

// What every program of a desktop starts with: its display and bus, software
// rendering, and no sound device of the machine.
export function desktopBaseEnv(display, busAddress) {
  return {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    // Software rendering under Xvfb.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    // The reminder sound goes to a device that discards it: the same with or without
    // a sound card, and no sound server of the machine is reached or started.
    CANBERRA_DRIVER: 'alsa',
    ALSA_CONFIG_PATH: path.join(repoRoot, 'tests/world/alsa.conf'),
  };
}

// Fresh homes under `root` for programs of a desktop whose environment is `baseEnv`.
export function desktopHomes(root, baseEnv) {
  let homes = 0;
  return {
    // A fresh HOME with its XDG directories: a first start of the program. Its default
    // handler for web, e-mail and telephone links only records the URL (openedUrls).
    freshHome() {
      const home = path.join(root, `home-${++homes}`);
      for (const d of ['.config', '.local/share/applications', '.cache', 'runtime']) {
        mkdirSync(path.join(home, d), { recursive: true });
      }
      const recorder = path.join(home, 'record-url');
      writeFileSync(
        recorder,
        `#!/bin/sh\nprintf '%s\\n' "$1" >> '${path.join(home, 'opened-urls.txt')}'\n` +
          `env | grep -E '^(WEBKIT|JSC)_' >> '${path.join(home, 'opened-env.txt')}'\n`,
        { mode: 0o755 },
      );
      writeFileSync(
        path.join(home, '.local/share/applications/q7-e2e-recorder.desktop'),
        `[Desktop Entry]\nType=Application\nName=URL recorder\nExec=${recorder} %u\n` +
          'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
      );
      writeFileSync(
        path.join(home, '.config/mimeapps.list'),
        '[Default Applications]\n' +
          ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=q7-e2e-recorder.desktop\n`).join(''),
      );
      return home;
    },
    // The URLs the program handed to the system's link handler, in order.
    openedUrls(home) {
      try {
        return readFileSync(path.join(home, 'opened-urls.txt'), 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    // The WebKit and JS engine variables the link handler started with (NAME=value lines, all launches).
    openedEnv(home) {
      try {
        return readFileSync(path.join(home, 'opened-env.txt'), 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    env(home, extra = {}) {
      return {
        ...baseEnv,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CACHE_HOME: path.join(home, '.cache'),
        XDG_RUNTIME_DIR: path.join(home, 'runtime'),
        ...extra,
      };
    },
  };
}

// The private desktop: X display, session bus, optional window manager. One per
// test file; stop() ends everything it started and removes its directory. The bus
// starts on demand only the services of `serviceDirs` (folders of D-Bus .service
// files), none of the machine's. With `netns` (a network namespace by name) and
// `address` (this desktop's address there, which the tests reach) the whole
// desktop, program and driver included, is another machine on the network.
export async function startDesktop({ windowManager = false, screen = '1920x1080x24', serviceDirs = [], netns = null, address = '127.0.0.1' } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'q7-e2e-'));
  const processes = [];
  const spawnTracked = (command, args, options) => spawnTrackedIn(netns, command, args, options);

  const xvfb = spawnTracked('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  processes.push(xvfb);
  const displayNumber = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited (${code})`)));
  });
  const display = `:${displayNumber}`;

  // The bus of the tests' own configuration: none of the machine's installed services
  // (nor any under the real HOME) can be started on it, only those in `serviceDirs`.
  const { dbus, busAddress } = await startSessionBus(root, serviceDirs, { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: root, DISPLAY: display });
  processes.push(dbus);

  const baseEnv = desktopBaseEnv(display, busAddress);


  if (windowManager) {
    const rc = path.join(root, 'openbox-rc.xml');
    writeFileSync(rc, OPENBOX_RC);
    const wm = spawnTracked('openbox', ['--sm-disable', '--config-file', rc], {
      stdio: 'ignore',
      env: { ...baseEnv, HOME: root },
    });
    processes.push(wm);
    await sleep(300);
  }

  return {
    display,
    busAddress,
    root,
    netns,
    address,
    ...desktopHomes(root, baseEnv),
    async stop() {
      for (const p of processes.reverse()) await stopProcess(p);
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// Runs the binary directly (no WebDriver) and waits for it to end or for `until`.
export async function runBinary(env, { timeoutMs = 20000 } = {}) {
  const child = spawnTracked(binaryPath, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const stdout = new LineLog();
  const stderr = new LineLog();
  stdout.attach(child.stdout);
  stderr.attach(child.stderr);
  const closed = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
  const result = await Promise.race([closed, sleep(timeoutMs).then(() => null)]);
  if (result === null) {
    await stopProcess(child, 'SIGKILL');
    throw new Error(`the binary did not end within ${timeoutMs} ms`);
  }
  return { ...result, stdout: stdout.lines, stderr: stderr.lines };
}

function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// Processes below `pid` (children, their children...) whose command name starts with `name`.
function descendantsNamed(pid, name) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith(name)) continue;
      for (let up = parentOf(entry); up > 1; up = parentOf(up)) {
        if (up === pid) {
          found.push(Number(entry));
          break;
        }
      }
    } catch {}
  }
  return found;
}

function findChild(parentPid, executable) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parentPid && readlinkSync(`/proc/${entry}/exe`) === realpathSync(executable)) return Number(entry);
    } catch {}
  }
  return null;
}

async function webdriver(base, method, route, body) {
  const response = await fetch(base + route, {
    method,
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) {
    const v = reply.value ?? {};
    throw new Error(`WebDriver ${method} ${route}: ${v.error ?? response.status}: ${v.message ?? ''}`);
  }
  return reply.value;
}

// The task page shows the window itself at every load: placed, shown, then
// focused. A test that hides, shows or moves the window waits for that first,
// so the page's own steps do not land in the middle of the test's.
export async function waitForPageDisplay(desktop, { timeoutMs = 15000 } = {}) {
  const env = { ...process.env, DISPLAY: desktop.display };
  const xdotool = (args) => {
    try {
      return execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
    } catch {
      return ''; // xdotool exits 1 when nothing matches
    }
  };
  return waitFor(() => {
    const id = xdotool(['search', '--onlyvisible', '--name', '^Q7-Tasks$']).split('\n')[0];
    return id && xdotool(['getwindowfocus']) === id ? id : null;
  }, { timeoutMs, what: 'the page to show and focus the window' });
}

// WebKitWebDriver on a free loopback port, in `home`'s environment plus `env`.
// `requestSession()` asks it to start the program (a promise of the session);
// `stdout` / `stderr` hold the driver's lines and the program's, which it passes on.
export async function startDriver(desktop, { home = desktop.freshHome(), env = {}, binary = binaryPath, capabilities = {} } = {}) {
  const port = await freePort();
  const host = desktop.address ?? '127.0.0.1';
  const driver = spawnTrackedIn(desktop.netns, 'WebKitWebDriver', [`--port=${port}`, `--host=${host}`], {
    env: desktop.env(home, env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = new LineLog();
  const stderr = new LineLog();
  stdout.attach(driver.stdout);
  stderr.attach(driver.stderr);
  const base = `http://${host}:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: 'WebKitWebDriver', timeoutMs: 10000 });
  return {
    base,
    home,
    process: driver,
    stdout,
    stderr,
    requestSession() {
      return webdriver(base, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] }, ...capabilities } },
      });
    },
    stop() {
      return stopProcess(driver);
    },
  };
}

// The program started by WebKitWebDriver with automation and console output on.
// `stdout` holds the program's standard output lines (page console lines included),
// `stderr` its standard error lines.
// `binary` replaces the program the driver starts (a wrapper that runs it, for one);
// `capabilities` are added to the session's (`pageLoadStrategy`, for one).
export async function launchShell(desktop, { home = desktop.freshHome(), env = {}, pageTimeoutMs = 20000, binary = binaryPath, capabilities = {} } = {}) {
  const started = await startDriver(desktop, { home, env: { Q7_AUTOMATION: '1', Q7_CONSOLE: '1', ...env }, binary, capabilities });
  const { base, stdout, stderr, process: driver } = started;
  const session = await started.requestSession();
  const sessionId = session.sessionId;
  const route = (p) => `/session/${sessionId}${p}`;

  const shell = {
    home,
    stdout,
    stderr,
    // Any WebDriver command of this session: command('POST', '/actions', {...}).
    command(method, p, body) {
      return webdriver(base, method, route(p), body);
    },
    // Runs a function body in the page with `arguments`; returns its value.
    execute(script, args = []) {
      return webdriver(base, 'POST', route('/execute/sync'), { script, args });
    },
    // Runs an async function body (await allowed): { status: 'resolved', value } or
    // { status: 'rejected', reason } with the rejection as text.
    evaluate(body, args = []) {
      const script = `const done = arguments[arguments.length - 1];
        (async function () { ${body} }).apply(null, Array.prototype.slice.call(arguments, 0, -1))
          .then((value) => done({ status: 'resolved', value: value === undefined ? null : value }),
            (e) => done({ status: 'rejected', reason: typeof e === 'string' ? e : String(e && e.message || e) }));`;
      return webdriver(base, 'POST', route('/execute/async'), { script, args });
    },
    // A command call through the page bridge, answered as evaluate() answers.
    invoke(cmd, args) {
      return this.evaluate('return await window.__Q7_SHELL__.invoke(arguments[0], arguments[1])', [cmd, args]);
    },
    url() {
      return webdriver(base, 'GET', route('/url'));
    },
    // The page as a PNG, base64-encoded (for looking at what a person sees).
    screenshot() {
      return webdriver(base, 'GET', route('/screenshot'));
    },
    // The text of the page's open alert (WebDriver error "no such alert" when none),
    // and its OK button.
    alertText() {
      return webdriver(base, 'GET', route('/alert/text'));
    },
    acceptAlert() {
      return webdriver(base, 'POST', route('/alert/accept'), {});
    },
    // A real click (user gesture) on the first element matching the CSS selector. The
    // window must be shown.
    async click(selector) {
      const found = await webdriver(base, 'POST', route('/element'), { using: 'css selector', value: selector });
      const id = found['element-6066-11e4-a52e-4f735466cecb'] ?? found.ELEMENT ?? Object.values(found)[0];
      await webdriver(base, 'POST', route(`/element/${id}/click`), {});
    },
    // Presses the keys in order and lets them go in reverse, through the driver into
    // the web view (not through the X server, so another client's grab does not
    // catch them). Keys are WebDriver key values: 'k', or '\uE009' for Control.
    async keys(...keys) {
      const down = keys.map((value) => ({ type: 'keyDown', value }));
      const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
      await webdriver(base, 'POST', route('/actions'), {
        actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }],
      });
      await webdriver(base, 'DELETE', route('/actions'));
    },
    // The program's process id (the driver's child running the binary).
    pid() {
      return findChild(driver.pid, binaryPath);
    },
    // The program's WebKit web processes (where its page runs), by process id.
    webProcessPids() {
      const pid = this.pid();
      return pid ? descendantsNamed(pid, 'WebKitWebProces') : [];
    },
    // Asks the program to stop (SIGTERM, as a session logout does) and waits for it,
    // then ends the session and the driver.
    async stop() {
      const pid = this.pid();
      if (pid) {
        try { process.kill(pid, 'SIGTERM'); } catch {}
        await waitFor(() => !isAlive(pid), { timeoutMs: 10000, what: 'the program to stop' }).catch(() => {});
      }
      try {
        await webdriver(base, 'DELETE', route(''));
      } catch {}
      await stopProcess(driver);
    },
  };
  await waitFor(async () => (await shell.execute('return document.readyState')) === 'complete', {
    timeoutMs: pageTimeoutMs,
    what: 'the page to load',
  });
  return shell;
}

/**
 * A desktop and one program for the enclosing describe block: both started in
 * its `before` and stopped in its `after`. The object returned stands for the
 * program (`shell.invoke(...)`, `shell.execute(...)`) once `before` has run.
 */
export function shellForSuite({ desktop: desktopOptions = {}, launch = {} } = {}) {
  let desktop;
  let shell;
  before(async () => {
    desktop = await startDesktop(desktopOptions);
    shell = await launchShell(desktop, launch);
  });
  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });
  return new Proxy({}, {
    get(_, key) {
      if (!shell) throw new Error('the program is not started yet: use it inside a test');
      const value = shell[key];
      return typeof value === 'function' ? value.bind(shell) : value;
    },
  });
}
