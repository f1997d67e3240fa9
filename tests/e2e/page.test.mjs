// The page inside the shell: origin, secure context, bridge placement, console lines.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { shellForSuite, waitFor } from './lib/shell.mjs';

describe('page served from the embedded set', () => {
  const shell = shellForSuite();

  test('loads from q7://localhost as a secure context', async () => {
    const page = await shell.execute(`return {
      href: location.href, secure: isSecureContext, subtle: typeof crypto.subtle,
      uuid: crypto.randomUUID(), title: document.title, text: document.body.innerText }`);
    assert.equal(page.href, 'q7://localhost/');
    assert.equal(page.secure, true);
    assert.equal(page.subtle, 'object');
    assert.match(page.uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const digest = await shell.evaluate(`
      const d = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
      return Array.from(new Uint8Array(d)).map((b) => b.toString(16).padStart(2, '0')).join('');`);
    assert.equal(digest.value, 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });

  test('routes of the page set are served by the asset look-up', async () => {
    const replies = await shell.evaluate(`
      const get = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type'), (await r.text()).length > 0]; };
      return { admin: await get('/admin'), unknown: await get('/no/such/page'), index: await get('/index.html') };`);
    for (const [status, type, nonEmpty] of Object.values(replies.value)) {
      assert.equal(status, 200);
      assert.match(type, /^text\/html/);
      assert.equal(nonEmpty, true);
    }
    // An escape upwards never reaches the disk: at most it names the task page.
    const traversal = await shell.evaluate(`
      const text = async (p) => { try { return await (await fetch(p)).text(); } catch { return 'refused'; } };
      const index = await text('/index.html');
      const answers = {};
      for (const p of ['/%2e%2e/%2e%2e/etc/passwd', '/..%2f..%2fetc%2fpasswd', '/a%00b', '/' + 'x'.repeat(100000)]) {
        const t = await text(p);
        answers[p.slice(0, 30)] = t === index ? 'task page' : t === 'refused' ? 'refused' : t.slice(0, 80);
      }
      return answers;`);
    for (const [request, answer] of Object.entries(traversal.value)) {
      assert.match(answer, /^(task page|refused)$/, request);
    }
  });

  test('the bridge exists in the top frame only and cannot be replaced', async () => {
    const result = await shell.evaluate(`
      const frame = document.createElement('iframe');
      frame.src = '/index.html';
      const loaded = new Promise((r) => frame.addEventListener('load', r));
      document.body.appendChild(frame);
      await loaded;
      const inFrame = typeof frame.contentWindow.__Q7_SHELL__;
      frame.remove();
      window.__Q7_SHELL__ = null;
      return { top: typeof window.__Q7_SHELL__, inFrame, keys: Object.keys(window.__Q7_SHELL__).sort() };`);
    assert.deepEqual(result.value, { top: 'object', inFrame: 'undefined', keys: ['emit', 'invoke', 'listen'] });
  });

  test('console lines reach standard output with Q7_CONSOLE=1', async () => {
    await shell.execute(`console.log('e2e console check', 42, {a: 1}); console.error('e2e failure line')`);
    await shell.stdout.waitForLine(/^CONSOLE LOG e2e console check 42 \{"a":1\}$/);
    await shell.stdout.waitForLine(/^CONSOLE ERROR e2e failure line$/);
  });

  test('navigation never leaves our origin', async () => {
    await shell.execute(`location.href = 'ftp://example.com/file'`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await shell.url(), 'q7://localhost/');
    await waitFor(async () => (await shell.execute('return typeof window.__Q7_SHELL__')) === 'object');
  });
});
