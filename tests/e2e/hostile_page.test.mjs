// What a page script can send the shell never ends it, and a page script that
// replaces the page's globals can't reach what the bridge keeps to itself.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { shellForSuite, waitFor } from './lib/shell.mjs';

describe('hostile page input', () => {
  const shell = shellForSuite();

  const stillAnswers = async () => {
    assert.deepEqual(await shell.invoke('get_current_hotkey', {}), { status: 'resolved', value: 'Alt+Space' });
  };

  test('a replaced JSON.stringify never sees the bridge token', async () => {
    const result = await shell.evaluate(`
      const original = JSON.stringify;
      const seen = [];
      JSON.stringify = function (value, ...rest) {
        const text = original.call(JSON, value, ...rest);
        seen.push(String(text));
        return text;
      };
      try {
        const hotkey = await window.__Q7_SHELL__.invoke('get_current_hotkey', {});
        return { hotkey, leaked: seen.some((text) => text.includes('"token"')) };
      } finally {
        JSON.stringify = original;
      }`);
    assert.deepEqual(result.value, { hotkey: 'Alt+Space', leaked: false });
  });

  test('a shell open target of 100 kB is refused and the shell goes on', async () => {
    for (const path of ['https://ab' + 'x'.repeat(100000), 'https://ab' + '/'.repeat(100000)]) {
      assert.deepEqual(await shell.invoke('plugin:shell|open', { path }), {
        status: 'rejected',
        reason: 'Not allowed to open path: longer than 8192 bytes',
      });
    }
    await stillAnswers();
  });

  test('deeply nested arguments and payloads are refused and the shell goes on', async () => {
    const result = await shell.evaluate(`
      const nest = (depth) => { let v = 1; for (let i = 0; i < depth; i++) v = [v]; return v; };
      const shell = window.__Q7_SHELL__;
      const outcome = (p) => p.then(() => 'resolved', (e) => String(e));
      return {
        payload: await outcome(shell.emit('deep', nest(1000))),
        args: await outcome(shell.invoke('get_current_hotkey', { a: nest(1000) })),
        // As deep as the page's own JSON writer goes: refused there or here, never a crash.
        deepest: await outcome(shell.emit('deep', nest(100000))),
      };`);
    assert.equal(result.value.payload, 'message nested deeper than 128 levels');
    assert.equal(result.value.args, 'message nested deeper than 128 levels');
    assert.notEqual(result.value.deepest, 'resolved');
    await stillAnswers();
  });

  test('show_hotkey_dialog falls back to the shell event when its script throws in the page', async () => {
    const result = await shell.evaluate(`
      const shell = window.__Q7_SHELL__;
      let heard = 0;
      const unlisten = await shell.listen('show-hotkey-dialog', () => { heard += 1; });
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };
      try {
        await shell.invoke('show_hotkey_dialog', {});
        const deadline = Date.now() + 5000;
        while (heard === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        await new Promise((r) => setTimeout(r, 500));
        return heard;
      } finally {
        Storage.prototype.setItem = setItem;
        unlisten();
      }`);
    assert.equal(result.value, 1);
    await waitFor(() => shell.stderr.lines.some((line) => line.startsWith('Failed to execute script: ')), {
      what: 'the script failure on standard error',
    });
    await stillAnswers();
  });
});
