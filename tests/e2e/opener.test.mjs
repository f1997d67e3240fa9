// Links leave the web view through the system's handler, within the opener's scope.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { giveSyncCode } from './lib/cloud.mjs';
import { launchShell, sleep, startDesktop, waitFor } from './lib/shell.mjs';

describe('opening links', () => {
  let desktop;
  let shell;
  before(async () => {
    desktop = await startDesktop();
    shell = await launchShell(desktop);
    await giveSyncCode(shell);
  });
  after(async () => {
    await shell?.stop();
    await desktop?.stop();
  });

  const invoke = (cmd, args) => shell.invoke(cmd, args);
  const opened = () => desktop.openedUrls(shell.home);
  const waitForOpened = (url) => waitFor(() => opened().includes(url), { what: `${url} to be opened` });

  test('the opening commands hand in-scope URLs to the system and refuse the rest', async () => {
    assert.equal((await invoke('plugin:opener|open_url', { url: 'https://example.com/a?b=1' })).status, 'resolved');
    await waitForOpened('https://example.com/a?b=1');
    assert.equal((await invoke('plugin:shell|open', { path: 'mailto:team@example.com' })).status, 'resolved');
    await waitForOpened('mailto:team@example.com');
    assert.equal((await invoke('plugin:opener|open_url', { url: 'ftp://example.com' })).status, 'rejected');
    assert.equal((await invoke('plugin:shell|open', { path: 'https://a' })).status, 'rejected');
    // What the shell set for its own web runtime reaches it and stays with it; the user's own settings pass on.
    const [webProcess] = shell.webProcessPids();
    const webEnv = readFileSync(`/proc/${webProcess}/environ`, 'utf8').split('\0');
    assert.ok(webEnv.includes('WEBKIT_DISABLE_DMABUF_RENDERER=1'), webEnv.join(' '));
    const inherited = desktop.openedEnv(shell.home);
    assert.ok(inherited.includes('WEBKIT_DISABLE_COMPOSITING_MODE=1'), inherited.join(' '));
    assert.deepEqual(
      inherited.filter((line) => /^WEBKIT_(WEB_RENDER_DEVICE_FILE|DISABLE_DMABUF_RENDERER)=/.test(line)),
      [],
    );
  });

  test('a click on an external link opens it outside once, other listeners still hear it, and the page stays', async () => {
    await shell.execute(`
      window.__e2eHeard = 0;
      document.body.addEventListener('click', () => { window.__e2eHeard += 1; });
      const a = document.createElement('a');
      a.href = 'https://example.org/clicked';
      a.target = '_blank';
      a.id = 'e2e-link';
      a.textContent = 'external';
      document.body.appendChild(a);
      a.click();`);
    await waitForOpened('https://example.org/clicked');
    await sleep(500);
    assert.equal(opened().filter((u) => u.startsWith('https://example.org/clicked')).length, 1);
    assert.equal(await shell.execute('return window.__e2eHeard'), 1);
    assert.equal(await shell.url(), 'q7://localhost/');
  });

  test('window.open and link navigation by the user are handed over; the page stays', async () => {
    await invoke('plugin:window|show', {});
    await shell.execute(`
      const b = document.createElement('button');
      b.id = 'e2e-open';
      b.textContent = 'open';
      b.onclick = () => window.open('https://example.net/new-window', '_blank');
      document.body.prepend(b);`);
    await shell.click('#e2e-open');
    await waitForOpened('https://example.net/new-window');
    await shell.execute(`
      const a = document.createElement('a');
      a.id = 'e2e-plain-link';
      a.href = 'https://example.net/navigated';
      a.textContent = 'plain link';
      document.body.prepend(a);`);
    await shell.click('#e2e-plain-link');
    await waitForOpened('https://example.net/navigated');
    await sleep(300);
    assert.equal(await shell.url(), 'q7://localhost/');
    // Loads no one asked for are cancelled without starting anything.
    await shell.execute(`location.href = 'https://example.net/scripted'`);
    await shell.execute(`const f = document.createElement('iframe'); f.src = 'https://example.net/framed'; document.body.appendChild(f);`);
    await sleep(500);
    assert.equal(await shell.url(), 'q7://localhost/');
    assert.equal(opened().some((u) => /scripted|framed/.test(u)), false);
    await shell.execute(`location.href = 'ftp://example.net/file'`);
    await sleep(500);
    assert.equal(opened().some((u) => u.startsWith('ftp:')), false);
  });
});
