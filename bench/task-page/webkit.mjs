// The real program (build/nv-task-manager, WebKitGTK) under a private X display
// and session bus, driven through WebKitWebDriver with the end-to-end tests' harness.
import { readdirSync, readFileSync } from "node:fs";
import { launchShell, sleep, startDesktop, waitFor } from "../../tests/e2e/lib/shell.mjs";
import { installProbes } from "./page.mjs";

const WEBDRIVER_KEYS = { Enter: "\uE007", End: "\uE010" };

function children(pid) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid) found.push(Number(entry));
    } catch {}
  }
  return found;
}

function tree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...children(all[i]));
  return all;
}

function pssBytes(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const match = /^Pss:\s+(\d+) kB/m.exec(rollup);
  if (!match) throw new Error(`no Pss for process ${pid}`);
  return Number(match[1]) * 1024;
}

const command = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();

export async function openWebKit() {
  const desktop = await startDesktop({ windowManager: true });
  let shell;
  try {
    // Navigation does not hold up commands: the list is watched while it loads.
    shell = await launchShell(desktop, { env: { Q7_CONSOLE: "0" }, capabilities: { pageLoadStrategy: "none" }, pageTimeoutMs: 60_000 });
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  try {
    // The driver's session starts on a blank page; the program's page follows.
    await waitFor(async () => (await shell.execute('return document.readyState === "complete" && document.querySelector("[data-task-input]") !== null')), {
      timeoutMs: 60_000,
      what: "the task page",
    });
  } catch (error) {
    await shell.stop().finally(() => desktop.stop());
    throw error;
  }
  // Found once: a rebuild meanwhile leaves the running program's executable deleted.
  const pid = shell.pid();
  const pointer = (actions) =>
    shell.command("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
  const keys = (values) =>
    shell.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
    });
  const at = (x, y) => ({ type: "pointerMove", origin: "viewport", x: Math.round(x), y: Math.round(y), duration: 0 });

  const engine = {
    name: "WebKitGTK (the program)",
    memoryLabel: "PSS of the web process",
    async run(fn, ...args) {
      const reply = await shell.evaluate(`return await (${fn})(...arguments);`, args);
      if (reply.status !== "resolved") throw new Error(`in the page: ${reply.reason}`);
      return reply.value;
    },
    // Reloads, then installs the probes as soon as the new document runs script;
    // the list shown before that counts as late (its time is then an upper bound).
    async reloadUntilList(expected) {
      await shell.execute("window.__q7old = true; setTimeout(() => location.reload(), 0); return true;");
      const deadline = Date.now() + 600_000;
      const probe = `if (window.__q7old) return null;
        (${installProbes})();
        window.__q7bench.watchList(arguments[0]);
        return window.__q7list ?? null;`;
      for (;;) {
        let shown = null;
        try {
          shown = await shell.execute(probe, [expected]);
        } catch {
          // between documents
        }
        if (shown) return shown;
        if (Date.now() > deadline) throw new Error(`the list of ${expected} tasks was not shown after a reload`);
        await sleep(shown === null ? 2 : 20);
      }
    },
    mouse: {
      move: (x, y) => pointer([at(x, y)]),
      down: () => pointer([{ type: "pointerDown", button: 0 }]),
      up: () => pointer([{ type: "pointerUp", button: 0 }]),
      dblclick: (x, y) =>
        pointer([at(x, y), { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]),
    },
    type: (text) => keys([...text]),
    press: (key) => keys([WEBDRIVER_KEYS[key] ?? key]),
    memory() {
      if (!pid) throw new Error("the program's process is not found");
      const processes = tree(pid);
      const web = processes.filter((p) => command(p).startsWith("WebKitWebProces"));
      if (web.length === 0) throw new Error("no web process under the program");
      return {
        bytes: web.reduce((sum, p) => sum + pssBytes(p), 0),
        note: `whole program ${(processes.reduce((sum, p) => sum + pssBytes(p), 0) / 2 ** 20).toFixed(1)} MiB`,
      };
    },
    async close() {
      try {
        await shell.stop();
      } finally {
        await desktop.stop();
      }
    },
  };
  return engine;
}
