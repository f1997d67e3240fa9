// A fast typist calls the window up and types at once: every letter after the
// hotkey (or the tray click) lands in the task input, in order, though the window
// manager gives the shown window the focus only a little later. Keys go through
// the X server (xdotool) under a real window manager, 25 ms apart.
import { after, before, describe, test } from 'node:test';
import path from 'node:path';
import assert from 'node:assert/strict';

import { newSyncCode } from './lib/cloud.mjs';
import { repoRoot, waitFor, waitForPageDisplay } from './lib/shell.mjs';
import { lineProcess, popupVisible, trayShellForSuite, xdotool } from './lib/tray_host.mjs';

const TRIES = 10;

describe('typing at once after the window is called up', () => {
  const tray = trayShellForSuite();
  const visible = () => popupVisible(tray.desktop.display);
  const code = newSyncCode();
  const storedTexts = async () =>
    tray.shell.execute('return JSON.parse(localStorage.getItem("tasks_" + arguments[0]) || "[]").map((t) => t.text)', [code]);

  // The window the user was in before the call: it has the focus until the window
  // manager moves it to the shown popup, and must get none of the keys.
  let other;
  let otherId;
  after(() => other?.stop());
  // The hotkey's own modifier goes down before the hotkey is pressed: it is not one
  // of the letters.
  const otherKeys = () =>
    other.lines.filter((line) => line.startsWith('key ') && !/^key (Alt|Shift|Control|Super)_[LR]$/.test(line)).length;

  // Without a sync code the page asks for one in a dialog that takes the keys.
  before(async () => {
    other = lineProcess(path.join(repoRoot, 'build/tests/x_other_window'), ['Other-Program'], tray.env);
    otherId = (await other.next(/^shown \d+$/, 'the other program\'s window')).split(' ')[1];
    await tray.shell.execute('localStorage.setItem("syncCode", arguments[0]); setTimeout(() => location.reload(), 0); return true;', [code]);
    await waitFor(async () => (await tray.shell.execute('return !!document.querySelector("input[data-task-input]") && document.readyState')) === 'complete', {
      timeoutMs: 20000,
      what: 'the task page under the code',
    });
    await waitForPageDisplay(tray.desktop);
  });

  // Types `word` and Enter right after `call`; answers the task text it stored.
  async function callAndType(call, word, seen) {
    await tray.hideWindow();
    xdotool(tray.desktop.display, 'windowactivate', '--sync', otherId);
    const keysBefore = otherKeys();
    const keys = [...word].map((c) => (/[A-Z]/.test(c) ? `shift+${c.toLowerCase()}` : c));
    await call(keys);
    let stored = null;
    try {
      await waitFor(async () => {
        const texts = (await storedTexts()).filter((t) => !seen.has(t));
        stored = texts.find((t) => t.endsWith(word.slice(-3))) ?? null;
        return stored !== null;
      }, { what: `a task for ${word}`, timeoutMs: 5000 });
    } catch {
      // Enter went elsewhere too: what reached the input stays there.
      const typed = await tray.shell.execute('const e = document.querySelector("input[data-task-input]"); const v = e ? e.value : null; if (e) e.value = ""; return v;');
      return `nothing stored (the input holds ${JSON.stringify(typed)})`;
    }
    seen.add(stored);
    const stray = otherKeys() - keysBefore;
    return stray > 0 ? `${stored} (and ${stray} keys went to the other window)` : stored;
  }

  // 25 ms is a fast typist; 3 ms is keys that follow at once.
  for (const delayMs of ['25', '3']) {
    test(`the hotkey, then the word ${delayMs} ms apart: every word is stored whole`, async () => {
      const seen = new Set(await storedTexts());
      const wrong = [];
      for (let i = 0; i < TRIES; i++) {
        const word = `Fast${delayMs}0${i}`;
        const stored = await callAndType(
          async (keys) => xdotool(tray.desktop.display, 'key', '--delay', delayMs, 'alt+space', ...keys, 'Return'),
          word,
          seen,
        );
        if (stored !== word) wrong.push(`${word}: ${stored}`);
      }
      assert.deepEqual(wrong, []);
    });

    test(`a tray click, then the word ${delayMs} ms apart: every word is stored whole`, async () => {
      const seen = new Set(await storedTexts());
      const wrong = [];
      for (let i = 0; i < TRIES; i++) {
        const word = `Tray${delayMs}0${i}`;
        const stored = await callAndType(
          async (keys) => {
            await tray.host.command('activate');
            xdotool(tray.desktop.display, 'key', '--delay', delayMs, ...keys, 'Return');
          },
          word,
          seen,
        );
        if (stored !== word) wrong.push(`${word}: ${stored}`);
      }
      assert.deepEqual(wrong, []);
    });
  }
});
