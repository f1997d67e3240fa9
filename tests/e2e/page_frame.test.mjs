// The page frame inside the real binary: first placement and focus, the one-time
// autostart switch, dragging by the header (not by the logo), Esc, and links
// leaving the web view through the shell while the page stays.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { giveSyncCode } from './lib/cloud.mjs';
import { launchShell, sleep, startDesktop, waitFor } from './lib/shell.mjs';

const AUTOSTART_ENTRY = '.config/autostart/com.orvelmark.q7tasks.desktop';

describe('page frame in the shell', () => {
  let desktop;
  let shell;

  const x = (...args) =>
    execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: desktop.display }, encoding: 'utf8' }).trim();
  const popupId = () => {
    try {
      return x('search', '--onlyvisible', '--name', '^Q7-Tasks$').split('\n')[0] || null;
    } catch {
      return null; // xdotool exits 1 when nothing matches
    }
  };
  const geometry = (id) => {
    const out = x('getwindowgeometry', '--shell', id);
    const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
    return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
  };
  // Centre of the first element matching `selector`, in screen coordinates.
  const screenPoint = async (id, selector) => {
    const rect = await shell.execute(
      'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.width, r.height];',
      [selector],
    );
    const g = geometry(id);
    return [Math.round(g.x + rect[0] + rect[2] / 2), Math.round(g.y + rect[1] + rect[3] / 2)];
  };
  const drag = (from, dx, dy) => {
    x('mousemove', String(from[0]), String(from[1]));
    x('mousedown', '1');
    x('sleep', '0.2', 'mousemove', String(from[0] + dx / 2), String(from[1] + dy / 2));
    x('sleep', '0.2', 'mousemove', String(from[0] + dx), String(from[1] + dy));
    x('sleep', '0.2', 'mouseup', '1');
  };
  const clickAt = (point) => x('mousemove', String(point[0]), String(point[1]), 'click', '1');
  const openedLinks = () => desktop.openedUrls(shell.home);
  const show = () => shell.evaluate('await window.__Q7_SHELL__.invoke("plugin:window|show"); return true;');

  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    shell = await launchShell(desktop);
    await giveSyncCode(shell);
  });

  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  test('the first load shows the window on the right third, 520x740, focused', async () => {
    const id = await waitFor(popupId, { what: 'the window to show' });
    await waitFor(() => {
      const g = geometry(id);
      return g.x === 1020 && g.y === 170 && g.width === 520 && g.height === 740;
    }, { what: `the window at (1020,170) 520x740, got ${JSON.stringify(geometry(id))}` });
    await waitFor(() => x('getwindowfocus') === id, { what: 'the focus' });
  });

  test('autostart is turned on once, about a second after the load', async () => {
    const entry = path.join(shell.home, AUTOSTART_ENTRY);
    await waitFor(() => existsSync(entry), { what: 'the autostart entry', timeoutMs: 5000 });
    assert.match(readFileSync(entry, 'utf8'), /--autostarted/);
    // The page marks it done once the command's reply is back, a moment after the entry.
    await waitFor(async () => (await shell.execute('return localStorage.getItem("q7_autostart_enabled")')) === 'true',
      { what: 'the page to mark autostart done', timeoutMs: 5000 });
  });

  test('dragging an empty spot of the header moves the window; dragging the logo does not', async () => {
    const id = await waitFor(popupId, { what: 'the window' });
    const start = geometry(id);
    // The gap between the header's two groups.
    const gap = await shell.execute(`
      const l = document.querySelector('[data-frame-part="header-left"]').getBoundingClientRect();
      const r = document.querySelector('[data-frame-part="header-right"]').getBoundingClientRect();
      const h = document.querySelector('header').getBoundingClientRect();
      return [Math.round((l.right + r.left) / 2), Math.round(h.top + h.height / 2)];`);
    drag([start.x + gap[0], start.y + gap[1]], -150, 60);
    await waitFor(() => {
      const g = geometry(id);
      return g.x === start.x - 150 && g.y === start.y + 60;
    }, { what: `the window moved by (-150,60) from ${JSON.stringify(start)}, got ${JSON.stringify(geometry(id))}` });

    const moved = geometry(id);
    drag(await screenPoint(id, 'button[title="Show All Tasks"]'), -150, 60);
    await sleep(500);
    assert.deepEqual(geometry(id), moved);
  });

  test('the footer link reaches the URL handler and the page stays', async () => {
    const id = await waitFor(popupId, { what: 'the window' });
    const before = openedLinks().length;
    const href = await shell.execute('return document.querySelector("footer a").getAttribute("href")');
    clickAt(await screenPoint(id, 'footer a'));
    await waitFor(() => openedLinks().length === before + 1, { what: 'the handler to get the link' });
    assert.equal(openedLinks().at(-1), href);
    assert.match(await shell.url(), /^q7:\/\/localhost\//);
  });

  test('an https link in a task text opens once through the shell; a file: link opens nothing', async () => {
    const id = await waitFor(popupId, { what: 'the window' });
    const before = openedLinks().length;
    clickAt(await screenPoint(id, '.task-input-box input'));
    x('type', '--delay', '20', 'read example.org/from-task today');
    x('key', 'Return');
    const link = 'a[href="https://example.org/from-task"]';
    await waitFor(() => shell.execute('return !!document.querySelector(arguments[0])', [link]), {
      what: 'the task with its link',
    });
    clickAt(await screenPoint(id, link));
    await waitFor(() => openedLinks().length === before + 1, { what: 'the handler to get the link' });
    assert.equal(openedLinks().at(-1), 'https://example.org/from-task');

    await shell.execute(`
      const a = document.createElement('a');
      a.href = 'file:///etc/hostname'; a.textContent = 'file link'; a.dataset.e2e = 'file';
      a.style.cssText = 'display:block;padding:8px';
      document.querySelector('main').prepend(a);`);
    clickAt(await screenPoint(id, 'a[data-e2e="file"]'));
    await sleep(1000);
    // Nothing more was opened: neither a second time the task's link nor the file.
    assert.equal(openedLinks().length, before + 1);
    assert.match(await shell.url(), /^q7:\/\/localhost\//);
    assert.equal(await shell.execute('return !!document.querySelector("footer")'), true);
  });

  test('Esc closes what is open and leaves the window shown; with nothing open it hides the window', async () => {
    const id = await waitFor(popupId, { what: 'the window' });
    const present = (selector) => shell.execute('return !!document.querySelector(arguments[0])', [selector]);
    const openMenu = () => shell.click('[data-list-selector]');
    const layers = [
      ['the list menu', openMenu, '[role="menu"]'],
      ['the quick-add sheet', () => shell.click('button[aria-label="Add new task"]'), 'input[placeholder^="Add to "]'],
      [
        'the list manager dialog',
        async () => {
          await openMenu();
          await waitFor(() => present('[role="menuitem"]'), { what: 'the menu' });
          await shell.execute(
            'Array.from(document.querySelectorAll(\'[role="menuitem"]\')).find((item) => item.textContent.includes("Manage Lists")).click(); return true;',
          );
        },
        '[role="dialog"]',
      ],
    ];
    for (const [name, open, selector] of layers) {
      await open();
      await waitFor(() => present(selector), { what: `${name} to open` });
      x('windowfocus', '--sync', id);
      x('key', 'Escape');
      await waitFor(async () => !(await present(selector)), { what: `Esc to close ${name}` });
      await sleep(700);
      assert.equal(popupId(), id, `the window stays shown after Esc closed ${name}`);
    }
    x('windowfocus', '--sync', id);
    x('key', 'Escape');
    await waitFor(() => popupId() === null, { what: 'the window to hide' });
    await show();
    await waitFor(popupId, { what: 'the window to come back' });
  });
});
