// A private headless KDE Plasma Wayland session for the shell tests: KWin with its
// Xwayland (the popup is an X11 window there), a private session bus that starts only
// the desktop portal with its KDE backend (or nothing, for a desktop without the
// portal), a native Wayland window to hold the focus, and key presses through KWin's
// fake-input protocol. The object answers as startDesktop's does (freshHome, env,
// display, busAddress), so launchShell runs the program in it.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  LineLog, desktopBaseEnv, desktopHomes, repoRoot, spawnTracked, startSessionBus, stopProcess, waitFor,
} from './shell.mjs';

const helpers = path.join(repoRoot, 'build/tests');
const systemServices = '/usr/share/dbus-1/services';
// The portal and what it needs of KDE's; the document portal (a FUSE file system) is left out.
const portalServices = [
  'org.freedesktop.portal.Desktop',
  'org.freedesktop.impl.portal.desktop.kde',
  'org.freedesktop.impl.portal.PermissionStore',
];

// evdev key codes
export const KEY = { LEFTALT: 56, LEFTCTRL: 29, SPACE: 57, K: 37, W: 17, L: 38 };

function which(program) {
  return execFileSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' }).trim();
}

// The installed activation files, without their systemd units (no systemd here).
function writePortalServices(dir) {
  mkdirSync(dir, { recursive: true });
  for (const name of portalServices) {
    const text = readFileSync(path.join(systemServices, `${name}.service`), 'utf8');
    writeFileSync(path.join(dir, `${name}.service`),
      text.split('\n').filter((line) => !line.startsWith('SystemdService=')).join('\n'));
  }
}

function readyLines(child, what) {
  const log = new LineLog();
  log.attach(child.stdout);
  const errors = new LineLog();
  errors.attach(child.stderr);
  return log.waitForLine(/^ready$/, 20000).then(() => log, (e) => {
    throw new Error(`${what} did not start: ${e.message}\n${errors.lines.join('\n')}`);
  });
}

export async function startKwinSession({ portal = true, width = 1280, height = 800 } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'q7-wayland-'));
  const processes = [];
  const stop = async () => {
    for (const p of processes.reverse()) await stopProcess(p);
    rmSync(root, { recursive: true, force: true });
  };
  try {
    const runtime = path.join(root, 'runtime');
    const kwinHome = path.join(root, 'kwin-home');
    mkdirSync(runtime, { mode: 0o700 });
    mkdirSync(path.join(kwinHome, '.config'), { recursive: true });
    const socket = 'q7-wayland';
    // Clients reach the compositor by the socket's full path, whatever their own runtime folder.
    const waylandDisplay = path.join(runtime, socket);

    const serviceDirs = [];
    if (portal) {
      writePortalServices(path.join(root, 'services'));
      serviceDirs.push(path.join(root, 'services'));
    }
    // What the bus gives the services it starts: the portal's KDE backend is a Qt
    // program of this Wayland session, used only on a KDE desktop.
    const desktopEnv = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: kwinHome,
      XDG_CONFIG_HOME: path.join(kwinHome, '.config'),
      XDG_RUNTIME_DIR: runtime,
      WAYLAND_DISPLAY: waylandDisplay,
      XDG_CURRENT_DESKTOP: 'KDE',
      XDG_SESSION_TYPE: 'wayland',
      QT_QPA_PLATFORM: 'wayland',
    };
    const { dbus, busAddress } = await startSessionBus(root, serviceDirs, desktopEnv);
    processes.push(dbus);

    // The installed binary may carry a file capability that a container refuses to
    // exec; a plain copy runs.
    const kwin = path.join(root, 'kwin_wayland');
    copyFileSync(which('kwin_wayland'), kwin);
    chmodSync(kwin, 0o755);
    // KWin starts this once Xwayland is up, with DISPLAY set to it.
    const displayFile = path.join(root, 'display');
    const probe = path.join(root, 'tell-display');
    writeFileSync(probe, `#!/bin/sh\nprintf '%s\\n' "$DISPLAY" > '${displayFile}.tmp' && mv '${displayFile}.tmp' '${displayFile}'\n`, { mode: 0o755 });
    // KWin picks its own Qt platform; fake input is offered to clients only without
    // permission checks.
    const { QT_QPA_PLATFORM: _qpa, ...kwinEnv } = desktopEnv;
    const kwinLog = new LineLog();
    const compositor = spawnTracked(kwin, [
      '--virtual', '--no-lockscreen', '--xwayland', '--socket', socket,
      '--width', String(width), '--height', String(height), probe,
    ], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...kwinEnv, DBUS_SESSION_BUS_ADDRESS: busAddress, KWIN_WAYLAND_NO_PERMISSION_CHECKS: '1' },
    });
    processes.push(compositor);
    kwinLog.attach(compositor.stdout);
    kwinLog.attach(compositor.stderr);
    const display = await waitFor(() => {
      if (compositor.exitCode !== null) throw new Error(`kwin_wayland exited (${compositor.exitCode}):\n${kwinLog.lines.join('\n')}`);
      try {
        return readFileSync(displayFile, 'utf8').trim() || null;
      } catch {
        return null;
      }
    }, { timeoutMs: 30000, what: 'KWin and its Xwayland' });

    const baseEnv = {
      ...desktopBaseEnv(display, busAddress),
      WAYLAND_DISPLAY: waylandDisplay,
      XDG_CURRENT_DESKTOP: 'KDE',
      XDG_SESSION_TYPE: 'wayland',
    };
    const xdotool = (args) => {
      try {
        return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }).trim();
      } catch {
        return ''; // nothing matches, or no active X window (a Wayland window has the focus)
      }
    };

    return {
      display,
      busAddress,
      root,
      waylandDisplay,
      kwinLog,
      ...desktopHomes(root, baseEnv),
      // A native Wayland window (GTK on its Wayland backend); `focused()` tells
      // whether it has the keyboard focus now.
      async nativeWindow() {
        const child = spawnTracked(path.join(helpers, 'wayland_window'), [], {
          stdio: ['pipe', 'pipe', 'pipe'],
          env: { ...baseEnv, GDK_BACKEND: 'wayland', HOME: kwinHome, XDG_RUNTIME_DIR: runtime },
        });
        processes.push(child);
        const log = await readyLines(child, 'the Wayland window');
        return {
          log,
          focused() {
            const last = log.lines.filter((l) => l.startsWith('focus ')).at(-1);
            return last === 'focus in';
          },
        };
      },
      // Key presses inside the compositor: press(KEY.LEFTALT, KEY.SPACE) holds the
      // keys in order and lets them go in reverse.
      async keyboard() {
        const child = spawnTracked(path.join(helpers, 'wayland_key_presser'), [], {
          stdio: ['pipe', 'pipe', 'pipe'],
          env: { ...baseEnv, XDG_RUNTIME_DIR: runtime },
        });
        processes.push(child);
        const log = await readyLines(child, 'the fake-input client');
        let sent = 0;
        const send = async (line) => {
          child.stdin.write(`${line}\n`);
          sent += 1;
          const expected = sent;
          await waitFor(() => log.lines.filter((l) => l === 'ok').length >= expected, { intervalMs: 1, what: `the compositor to take "${line}"` });
        };
        return {
          async press(...codes) {
            for (const code of codes) await send(`down ${code}`);
            for (const code of [...codes].reverse()) await send(`up ${code}`);
          },
        };
      },
      // The X window id of the program's popup when it is mapped, else ''.
      popupWindow() {
        return this.popupWindows()[0] ?? '';
      },
      // Every mapped popup (of each running program).
      popupWindows() {
        return xdotool(['search', '--onlyvisible', '--name', '^Q7-Tasks$']).split('\n').filter(Boolean);
      },
      // The X window the compositor calls active ('' while a Wayland window has the focus).
      activeXWindow() {
        return xdotool(['getactivewindow']);
      },
      stop,
    };
  } catch (e) {
    await stop();
    throw e;
  }
}
