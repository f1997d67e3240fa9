// The real program's first start while the sync service cannot be reached. The
// program runs in a network namespace of its own (tests/e2e/lib/first_start_offline.mjs),
// so the layer's stand-in stays up for the tests running beside this one; the
// service comes back through a bridge from that namespace to the stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { bridgeTo } from './lib/bridge.mjs';
import { repoRoot } from './lib/shell.mjs';

const STAND_IN = { host: '127.0.0.1', port: 54321 };

test('a first start with the cloud down: plain words, no exception text, the dialog closes, tasks are kept, and it comes back with the service', async (t) => {
  if (process.env.Q7_NET_PRIVATE !== '1') {
    t.skip('needs network namespaces (run as root with unshare)');
    return;
  }
  const dir = mkdtempSync(path.join(tmpdir(), 'q7-bridge-'));
  const socketPath = path.join(dir, 'stand-in.sock');
  const bridge = bridgeTo(STAND_IN);
  await new Promise((resolve) => bridge.listen(socketPath, resolve));
  try {
    const env = { ...process.env, Q7_CLOUD_BRIDGE: socketPath };
    delete env.Q7_NET_PRIVATE;
    const child = spawn('bash', [path.join(repoRoot, 'scripts/in-private-net'), process.execPath, path.join(repoRoot, 'tests/e2e/lib/first_start_offline.mjs')], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const code = await new Promise((resolve) => child.once('exit', (c) => resolve(c)));
    assert.equal(code, 0, output.slice(-6000));
  } finally {
    bridge.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
