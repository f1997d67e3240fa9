// Hotkey press to popup mapped, in the real program: through the desktop's portal in
// a headless KDE Plasma Wayland session (keys by KWin's fake input, the popup on its
// Xwayland) beside the X11 key grab under Xvfb and openbox (keys by XTest), which is
// the floor. The map is seen from outside the program (bench/x_map_watch). The first
// press of each is a warm-up.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { LineLog, launchShell, repoRoot, startDesktop, stopProcess, waitFor, waitForPageDisplay } from '../../tests/e2e/lib/shell.mjs';
import { KEY, startKwinSession } from '../../tests/e2e/lib/wayland.mjs';

const RUNS = Number(process.env.BENCH_HOTKEY_RUNS ?? 15);
const benchBin = path.join(repoRoot, 'build/bench');

const nowMs = () => Number(process.hrtime.bigint()) / 1e6; // CLOCK_MONOTONIC, as x_map_watch

function startHelper(binary, env) {
  const child = spawn(binary, [], { env, stdio: ['pipe', 'pipe', 'inherit'], detached: true });
  const log = new LineLog();
  log.attach(child.stdout);
  return { child, log, ready: log.waitForLine(/^ready$/, 20000) };
}

async function measure(name, desktop, press, { ready } = {}) {
  const shell = await launchShell(desktop);
  const watch = startHelper(path.join(benchBin, 'x_map_watch'), { PATH: process.env.PATH, DISPLAY: desktop.display });
  const latencies = [];
  try {
    await watch.ready;
    await waitForPageDisplay(desktop);
    await ready?.(shell);
    const popupShown = () => desktop.popupWindow() !== '';
    const hide = async () => {
      if (!popupShown()) return;
      await press();
      await waitFor(() => !popupShown(), { what: `${name}: the popup to hide` });
    };
    for (let run = 0; run <= RUNS; run += 1) {
      await hide();
      const seen = watch.log.lines.length;
      const start = nowMs();
      await press();
      const line = await waitFor(() => watch.log.lines.slice(seen).find((l) => / map /.test(l)), { what: `${name}: the popup to map` });
      if (run > 0) latencies.push(Number(line.split(' ')[0]) - start);
    }
  } finally {
    await stopProcess(watch.child);
    await shell.stop();
  }
  latencies.sort((a, b) => a - b);
  return { name, median: latencies[Math.floor(latencies.length / 2)], max: latencies.at(-1) };
}

async function x11() {
  const desktop = await startDesktop({ windowManager: true });
  const xdotool = (await import('node:child_process')).execFileSync;
  desktop.popupWindow = () => {
    try {
      return xdotool('xdotool', ['search', '--onlyvisible', '--name', '^Q7-Tasks$'], { env: { ...process.env, DISPLAY: desktop.display }, encoding: 'utf8' }).trim();
    } catch {
      return '';
    }
  };
  const keys = startHelper(path.join(benchBin, 'x_key_press'), { PATH: process.env.PATH, DISPLAY: desktop.display });
  try {
    await keys.ready;
    let sent = 0;
    return await measure('X11 key grab', desktop, async () => {
      keys.child.stdin.write('press\n');
      sent += 1;
      const expected = sent;
      await waitFor(() => keys.log.lines.filter((l) => l === 'ok').length >= expected, { intervalMs: 1, what: 'XTest' });
    });
  } finally {
    await stopProcess(keys.child);
    await desktop.stop();
  }
}

async function portal() {
  const session = await startKwinSession({ portal: true });
  try {
    const keyboard = await session.keyboard();
    // The shortcut is live once the desktop reports the trigger it bound.
    const ready = (shell) => waitFor(async () => (await shell.invoke('get_hotkey_binding', {})).value?.trigger, { what: 'the desktop to bind the shortcut' });
    return await measure('Wayland portal', session, () => keyboard.press(KEY.LEFTALT, KEY.SPACE), { ready });
  } finally {
    await session.stop();
  }
}

const floor = await x11();
const measured = await portal();
console.log(`hotkey press to popup mapped (${RUNS} presses each, median and max)`);
for (const row of [floor, measured]) {
  console.log(`  ${row.name.padEnd(20)}${row.median.toFixed(1).padStart(9)} ms${row.max.toFixed(1).padStart(9)} ms`);
}
const ratio = measured.median / floor.median;
console.log(`ratio portal / X11  ${ratio.toFixed(2)}x`);
