// The first frame from the page's last state in the real binary: a second start
// puts the kept copy up and asks for the window before the framework has
// committed the tasks, the copy is gone once the live rows are in, and the page
// logs no hydration trouble.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { giveSyncCode } from './lib/cloud.mjs';
import { launchShell, startDesktop, waitFor } from './lib/shell.mjs';

describe('first frame from the last view', () => {
  let desktop;
  let shell;

  before(async () => {
    desktop = await startDesktop({ windowManager: true });
    shell = await launchShell(desktop, { env: { Q7_CONSOLE: '1' } });
    await giveSyncCode(shell);
  });

  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  // The rows of the new page (the old one answers until it is gone).
  const liveRows = () =>
    shell.execute('return window.__before ? 0 : document.querySelectorAll("body > [data-q7-view] [data-task-text]").length');
  const reloadAndWait = async () => {
    await shell.execute('window.__before = true; location.reload(); return true;');
    await waitFor(async () => (await liveRows().catch(() => 0)) === 2, { what: 'the live rows after the reload' });
  };

  test('a second start shows the kept rows before the framework commits them, then hands over', async () => {
    await shell.execute(
      `const code = localStorage.getItem("syncCode");
       const task = (n) => ({ id: "task_176584320000" + n + "_abcdefghi", text: "Kept task " + n, createdAt: n,
         updatedAt: n, textUpdatedAt: n, isPinned: false, sort_order: n, isDirty: false });
       localStorage.setItem("tasks_" + code, JSON.stringify([task(1), task(2)]));
       return true;`,
    );
    await reloadAndWait();
    // The copy taken after the start-up sync's writes: one taken before them no longer
    // matches what storage holds (slow on a loaded machine), and the next start rightly
    // refuses it. Each write is followed by a new copy within a second or so.
    let last = '';
    let since = Date.now();
    await waitFor(
      async () => {
        const copy = (await shell.execute('return localStorage.getItem("q7FirstFrame") || ""')) ?? '';
        if (copy !== last) {
          last = copy;
          since = Date.now();
        }
        return /Kept task 2/.test(copy) && Date.now() - since >= 2500;
      },
      { what: 'the copy of the view, still for 2.5 s' },
    );
    await reloadAndWait();
    const timeline = await shell.execute(`
      const at = (name) => { const m = performance.getEntriesByName("q7:" + name)[0]; return m ? m.startTime : null; };
      return { firstFrame: at("first-frame"), shown: at("show-requested"), committed: at("tasks-committed"),
        left: document.querySelectorAll("q7-first-frame").length };`);
    assert.notEqual(timeline.firstFrame, null, 'the copy was put up');
    assert.ok(timeline.shown < timeline.committed, `show asked at ${timeline.shown} ms, tasks committed at ${timeline.committed} ms`);
    assert.equal(timeline.left, 0);
    assert.deepEqual(
      shell.stdout.lines.filter((l) => /hydrat|#418|#423|#425/i.test(l)),
      [],
    );
  });
});
