// Sync between two machines: the cloud on a server over TLS with a certificate
// authority made for the test, two desktops pointed at it at run time (one by
// its cloud.env, one by its environment), each machine a network namespace of
// its own on one bridge. A code generated on one desktop is linked on the
// other and tasks typed on each reach the other; plain HTTP gets no answer; the
// server will not serve its address without TLS; a desktop whose authority did
// not sign the server's certificate refuses it and says so.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { canMakeLan, makeLan } from './lib/lan.mjs';
import { launchShell, repoRoot, startDesktop, waitFor } from './lib/shell.mjs';

const CLOUD_PORT = 54321;
const visible = (selector) => `return !!document.querySelector(${JSON.stringify(selector)})`;
const texts = (shell) => shell.execute('return [...document.querySelectorAll("[data-task-text]")].map((e) => e.textContent)');

/** The bytes a plain-HTTP request to host:port gets back before the connection ends. */
function plainHttpAnswer(host, port) {
  return new Promise((done) => {
    const socket = connect(port, host, () => socket.write(`GET /health HTTP/1.1\r\nHost: ${host}\r\n\r\n`));
    let got = '';
    socket.on('data', (d) => (got += d.toString('latin1')));
    socket.on('close', () => done(got));
    socket.on('error', () => undefined);
    socket.setTimeout(5000, () => socket.destroy());
  });
}

async function typeTask(shell, text) {
  await shell.invoke('plugin:window|show', {});
  await shell.click('input[data-task-input]');
  for (const key of text) await shell.keys(key);
  await shell.keys('\uE007');
  await waitFor(async () => (await texts(shell)).includes(text), { what: `"${text}" in its own list` });
  // The focus sync sends it at once (the background sync would within 5 s).
  await shell.execute('window.dispatchEvent(new Event("focus")); return true;');
}

describe('sync between two machines over TLS', { skip: !canMakeLan() && 'needs root in the private network of scripts/in-private-net' }, () => {
  let lan;
  let server;
  const work = mkdtempSync(path.join(tmpdir(), 'q7-two-machines-'));
  // Its own folder in /tmp: the cluster's user must reach it (cloud-up opens it to them).
  const runDir = mkdtempSync(path.join(tmpdir(), 'q7-two-machines-cloud-'));
  const certs = path.join(work, 'certs');
  const stranger = path.join(work, 'stranger');
  const desktops = [];
  const shells = [];
  let clientEnv = '';

  const cloudEnv = (extra = {}) => ({
    ...process.env,
    Q7_CLOUD_RUN_DIR: runDir,
    Q7_PG_PORT: String(20000 + Math.floor(Math.random() * 20000)),
    Q7_PG_THROWAWAY: '1',
    Q7_CLOUD_LISTEN: `${server.address}:${CLOUD_PORT}`,
    ...extra,
  });
  let serverEnv;
  const cloudUp = (extra) =>
    spawnSync('ip', ['netns', 'exec', server.netns, 'bash', path.join(repoRoot, 'scripts/cloud-up')], { env: { ...serverEnv, ...extra }, encoding: 'utf8' });

  before(async () => {
    lan = makeLan();
    server = lan.machine('srv', 10);
    serverEnv = cloudEnv();
    execFileSync('bash', [path.join(repoRoot, 'scripts/make-test-certs'), certs, server.address]);
    execFileSync('bash', [path.join(repoRoot, 'scripts/make-test-certs'), stranger, server.address]);
  });
  // A failure shows what each program said (its console included).
  afterEach((t) => {
    if (t.passed === false) {
      for (const shell of shells) console.log(`--- ${shell.home}\n${[...shell.stdout.lines, ...shell.stderr.lines].slice(-40).join('\n')}`);
    }
  });
  after(async () => {
    for (const shell of shells) await shell.stop().catch(() => {});
    for (const desktop of desktops) await desktop.stop().catch(() => {});
    spawnSync('bash', [path.join(repoRoot, 'scripts/cloud-down'), '--purge'], { env: serverEnv });
    lan?.remove();
    rmSync(work, { recursive: true, force: true });
  });

  test('the server will not serve its address without TLS', async () => {
    const refused = cloudUp({});
    assert.notEqual(refused.status, 0);
    assert.match(refused.stderr, /refusing to listen on 10\.77\.0\.10 without TLS/);
    assert.equal(await plainHttpAnswer(server.address, CLOUD_PORT), '');
  });

  test('over TLS it serves, and plain HTTP on its port gets no answer', async () => {
    const started = cloudUp({ Q7_CLOUD_TLS_CERT: path.join(certs, 'server.pem'), Q7_CLOUD_TLS_KEY: path.join(certs, 'server.key') });
    assert.equal(started.status, 0, started.stderr);
    clientEnv = readFileSync(path.join(runDir, 'client.env'), 'utf8');
    assert.match(clientEnv, new RegExp(`^Q7_CLOUD_URL=https://10\\.77\\.0\\.10:${CLOUD_PORT}\\nQ7_CLOUD_PUBLIC_KEY=\\S+\\n$`));
    assert.doesNotMatch(await plainHttpAnswer(server.address, CLOUD_PORT), /HTTP\//);
  });

  async function desktopAt(role, n, { cloudFile = null, env = {} } = {}) {
    const machine = lan.machine(role, n);
    const desktop = await startDesktop({ windowManager: true, netns: machine.netns, address: machine.address });
    desktops.push(desktop);
    const home = desktop.freshHome();
    if (cloudFile !== null) {
      mkdirSync(path.join(home, '.config/nv-task-manager'), { recursive: true });
      writeFileSync(path.join(home, '.config/nv-task-manager/cloud.env'), cloudFile);
    }
    const shell = await launchShell(desktop, { home, env });
    shells.push(shell);
    return { desktop, home, shell };
  }
  // The program on a machine again, on the same HOME (its tasks), under other settings.
  async function restart(machine, env) {
    await machine.shell.stop();
    machine.shell = await launchShell(machine.desktop, { home: machine.home, env });
    shells.push(machine.shell);
    await waitFor(() => machine.shell.execute(visible('input[data-task-input]')), { timeoutMs: 20000, what: 'the task page again' });
    return machine.shell;
  }
  // The "Sync Activated" dialog after a code is made or linked: its code, then
  // Copy and OK, as a user goes on; resolves once the page runs under the code.
  async function acceptActivated(shell, name) {
    await waitFor(() => shell.execute(visible('[data-sync-dialog="activated"] [data-sync-code]')), { timeoutMs: 20000, what: `the activated dialog on ${name}` });
    const code = (await shell.execute('return document.querySelector("[data-sync-code]").textContent')).trim();
    await shell.click('[data-sync-action="copy"]');
    await waitFor(() => shell.execute(visible('[data-sync-dialog="copied"]')), { what: `"Copied!" on ${name}` });
    await shell.click('[data-sync-action="ok"]');
    await waitFor(
      async () =>
        (await shell.execute('return localStorage.getItem("syncCode")')) === code &&
        !(await shell.execute(visible('[role=dialog], [role=alertdialog]'))) &&
        (await shell.execute(visible('input[data-task-input]'))),
      { timeoutMs: 20000, what: `the task page on ${name} under the code` },
    );
    return code;
  }
  const settingsOf = (text) => Object.fromEntries(text.trim().split('\n').map((line) => line.split(/=(.*)/s).slice(0, 2)));
  let machineB;

  test('a code made on one desktop links the other, and tasks typed on each reach the other', async () => {
    assert.ok(clientEnv, 'the server runs');
    // One desktop as the README says (client.env copied to cloud.env, the authority
    // added); the other from its environment alone.
    const { shell: a } = await desktopAt('a', 11, { cloudFile: `${clientEnv}Q7_CLOUD_CA=${path.join(certs, 'ca.pem')}\n` });
    machineB = await desktopAt('b', 12, { env: { ...settingsOf(clientEnv), Q7_CLOUD_CA: path.join(certs, 'ca.pem') } });
    const b = machineB.shell;

    await waitFor(() => a.execute(visible('[data-sync-dialog="code"]')), { what: 'the sync code dialog on A' });
    await a.invoke('plugin:window|show', {});
    await a.click('[data-sync-action="generate"]');
    const code = await acceptActivated(a, 'A');
    assert.match(code, /^[A-Z2-9]{4}(-[A-Z2-9]{4}){3}$/);

    await waitFor(() => b.execute(visible('[data-sync-dialog="code"]')), { what: 'the sync code dialog on B' });
    await b.invoke('plugin:window|show', {});
    await b.execute('[...document.querySelectorAll("[role=tab]")].find((t) => t.textContent.includes("Enter Code")).setAttribute("data-q7-enter-tab", ""); return true;');
    await b.click('[data-q7-enter-tab]');
    await waitFor(() => b.execute(visible('#sync-code-input')), { what: 'the code input on B' });
    await b.click('#sync-code-input');
    for (const key of code) await b.keys(key);
    await b.click('[data-sync-action="link"]');
    assert.equal(await acceptActivated(b, 'B'), code);

    await typeTask(a, 'typed on A');
    await waitFor(async () => (await texts(b)).includes('typed on A'), { timeoutMs: 40000, what: 'the task of A on B' });
    await typeTask(b, 'typed on B');
    await waitFor(async () => (await texts(a)).includes('typed on B'), { timeoutMs: 40000, what: 'the task of B on A' });

    for (const shell of [a, b]) {
      const lines = [...shell.stdout.lines, ...shell.stderr.lines];
      assert.ok(lines.some((line) => line.includes("trusting the cloud's certificate for 10.77.0.10")), lines.join('\n'));
      assert.deepEqual(lines.filter((line) => line.includes(code) || line.includes(code.replaceAll('-', ''))), []);
    }
  });

  test('a desktop refuses a certificate its authority did not sign, says so, and keeps its tasks', async () => {
    assert.ok(machineB, 'the desktops are linked');
    const settings = settingsOf(clientEnv);
    const c = await restart(machineB, { ...settings, Q7_CLOUD_CA: path.join(stranger, 'ca.pem') });
    const problem = await waitFor(() => c.execute('return document.querySelector("[data-sync-button]")?.getAttribute("data-sync-problem") ?? null'), {
      timeoutMs: 20000,
      what: 'the refusal in the sync status',
    });
    assert.match(problem, /refused the cloud's certificate: .*not signed by a trusted authority/);
    assert.equal(await c.execute('return document.querySelector("[data-sync-button]").getAttribute("data-sync-state")'), 'error');
    // The web view refuses it too: nothing reaches the cloud.
    const direct = await c.evaluate(`const r = await fetch(${JSON.stringify(`${settings.Q7_CLOUD_URL}/health`)}); return r.status;`);
    assert.equal(direct.status, 'rejected', JSON.stringify(direct));
    assert.ok((await texts(c)).includes('typed on A'), 'the tasks it had');
    await typeTask(c, 'kept on B');
    assert.ok([...c.stderr.lines, ...c.stdout.lines].some((line) => /refused the cloud's certificate/.test(line)));
  });

  test('a desktop pointed at a wrong address works offline, says so, and keeps its tasks', async () => {
    assert.ok(machineB, 'the desktops are linked');
    const settings = settingsOf(clientEnv);
    const shell = await restart(machineB, { ...settings, Q7_CLOUD_URL: `https://${server.address}:1`, Q7_CLOUD_CA: path.join(certs, 'ca.pem') });
    await waitFor(async () => (await shell.execute('return document.querySelector("[data-sync-button]")?.getAttribute("data-sync-state")')) === 'error', {
      timeoutMs: 20000,
      what: 'the sync status to show the cloud unreachable',
    });
    const shown = await texts(shell);
    for (const text of ['typed on A', 'typed on B', 'kept on B']) assert.ok(shown.includes(text), `${text} in ${JSON.stringify(shown)}`);
    await typeTask(shell, 'typed while away');
    assert.ok((await texts(shell)).includes('typed while away'));
  });
});
