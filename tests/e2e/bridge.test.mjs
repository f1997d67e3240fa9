// Commands and events over the bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { shellForSuite } from './lib/shell.mjs';

describe('page bridge', () => {
  const shell = shellForSuite();

  const invoke = (cmd, args) => shell.invoke(cmd, args);

  test('refusals arrive as plain error texts', async () => {
    const cases = [
      ['nope', {}, 'Command nope not found'],
      ['plugin:app|version', {}, 'Command plugin:app|version not allowed by ACL'],
      ['plugin:shell|execute', { program: 'sh' }, 'Command plugin:shell|execute not allowed by ACL'],
      ['plugin:opener|open_url', { url: 'ftp://example.com' }, 'Not allowed to open url ftp://example.com'],
      ['plugin:shell|open', { path: 'https://a' }, 'Not allowed to open path https://a'],
      ['plugin:window|set_always_on_top', {}, 'invalid args `value` for command `set_always_on_top`: command set_always_on_top missing required key value'],
    ];
    for (const [cmd, args, reason] of cases) {
      assert.deepEqual(await invoke(cmd, args), { status: 'rejected', reason }, cmd);
    }
  });

  test('a page-emitted event reaches page listeners with its payload until unlistened', async () => {
    const result = await shell.evaluate(`
      const shell = window.__Q7_SHELL__;
      const seen = [];
      const unlisten = await shell.listen('e2e-ping', (e) => seen.push([e.event, e.payload]));
      await shell.emit('e2e-ping', { n: 1, text: "quote ' and \\" and </script>" });
      await shell.invoke('plugin:event|emit', { event: 'e2e-ping', payload: [2] });
      await new Promise((r) => setTimeout(r, 300));
      unlisten();
      await shell.emit('e2e-ping', 3);
      await new Promise((r) => setTimeout(r, 300));
      return seen;`);
    assert.deepEqual(result.value, [
      ['e2e-ping', { n: 1, text: "quote ' and \" and </script>" }],
      ['e2e-ping', [2]],
    ]);
  });

  test('window queries answer in physical pixels', async () => {
    assert.deepEqual((await invoke('plugin:window|outer_size', {})).value, { width: 520, height: 740 });
    const monitor = (await invoke('plugin:window|primary_monitor', {})).value;
    assert.deepEqual([monitor.position, monitor.size, monitor.scaleFactor], [{ x: 0, y: 0 }, { width: 1920, height: 1080 }, 1]);
    const all = (await invoke('plugin:window|available_monitors', {})).value;
    assert.equal(all.length, 1);
    assert.equal((await invoke('plugin:window|is_always_on_top', {})).value, false);
    assert.equal((await invoke('plugin:window|set_always_on_top', { value: true })).status, 'resolved');
    assert.equal((await invoke('plugin:window|is_always_on_top', {})).value, true);
  });
});
