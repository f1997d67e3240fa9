// Machines of a test's own: network namespaces on one bridge in the test's
// namespace (which the layer's scripts/in-private-net made: nothing in it is
// routed anywhere). Each machine gets 10.77.0.N/24 and a default route to the
// bridge (so browsers see a network), which forwards nothing. Names carry the
// process id, so runs side by side keep apart, and remove() deletes only them
// (and namespaces of this test whose run was killed).
import { execFileSync } from 'node:child_process';

const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });

/** Whether this test may make namespaces: root, inside the layer's private network. */
export function canMakeLan() {
  return process.env.Q7_NET_PRIVATE === '1' && process.getuid?.() === 0;
}

export const BRIDGE_ADDRESS = '10.77.0.1';

// Namespaces of this test left by a run that was killed (its process is gone):
// their names live on in /run/netns.
function removeLeftovers() {
  let names = [];
  try {
    names = execFileSync('ip', ['netns', 'list'], { encoding: 'utf8' }).split('\n').map((line) => line.split(' ')[0]);
  } catch {
    return;
  }
  for (const name of names) {
    const pid = /^q7-(\d+)-(srv|a|b)$/.exec(name)?.[1];
    if (!pid || Number(pid) === process.pid) continue;
    let alive = true;
    try { process.kill(Number(pid), 0); } catch { alive = false; }
    if (!alive) try { ip('netns', 'del', name); } catch {}
  }
}

export function makeLan() {
  removeLeftovers();
  const tag = String(process.pid % 100000);
  const bridge = `q7br${tag}`;
  const machines = [];
  ip('link', 'add', bridge, 'type', 'bridge');
  ip('addr', 'add', `${BRIDGE_ADDRESS}/24`, 'dev', bridge);
  ip('link', 'set', bridge, 'up');
  return {
    /** A machine named `role` at 10.77.0.`n`: { netns, address, exec(cmd, args, options) }. */
    machine(role, n) {
      const netns = `q7-${process.pid}-${role}`;
      const near = `q7v${tag}${role[0]}${n}`.slice(0, 15);
      ip('netns', 'add', netns);
      machines.push({ netns, near });
      ip('link', 'add', near, 'type', 'veth', 'peer', 'name', 'eth0', 'netns', netns);
      ip('link', 'set', near, 'master', bridge);
      ip('link', 'set', near, 'up');
      const address = `10.77.0.${n}`;
      for (const args of [
        ['link', 'set', 'lo', 'up'],
        ['addr', 'add', `${address}/24`, 'dev', 'eth0'],
        ['link', 'set', 'eth0', 'up'],
        ['route', 'add', 'default', 'via', BRIDGE_ADDRESS],
      ]) {
        ip('netns', 'exec', netns, 'ip', ...args);
      }
      return { netns, address };
    },
    remove() {
      for (const { netns, near } of machines) {
        try { ip('link', 'del', near); } catch {}
        try { ip('netns', 'del', netns); } catch {}
      }
      try { ip('link', 'del', bridge); } catch {}
    },
  };
}
