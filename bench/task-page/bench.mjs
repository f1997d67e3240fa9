// The task page with many tasks, in Chromium and in the real program (WebKitGTK),
// each figure beside the same step on an empty (or nearly empty) list in the same
// run: a reload until the list is shown, an add, an edit, a completion and a pin
// until the change is drawn, the work of one pointer move while dragging, and the
// page's memory. Prints a table per engine with the goals; misses are reported,
// not failed. Exits 1 only when something could not be measured.
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { installProbes, seedEntries, writeStorage } from "./page.mjs";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const ACTION_RUNS = Number(process.env.BENCH_ACTION_RUNS ?? 5);
const DRAG_MOVES = 12;
const RELOAD_BUDGET_MS = 60_000;
const MANY = 1000;
// BENCH_MOST: a smaller largest list for a quick look.
const MOST = Number(process.env.BENCH_MOST ?? 5000);
// The item steps need rows to work on; their floor is this handful.
const FEW = 3 * ACTION_RUNS + 2;
// The lists every user step is timed at.
const LARGE = [...new Set([MANY, MOST])];
const ENGINES = (process.env.BENCH_ENGINES ?? "chromium,webkit").split(",").map((name) => name.trim()).filter(Boolean);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function load(engine, count) {
  await engine.run(writeStorage, seedEntries(count));
  const shown = await engine.reloadUntilList(count);
  await engine.run(installProbes);
  return shown;
}

// One timed step: arms the probe, acts, waits for the probe's figure.
// With `giveUpMs`, null when nothing was seen by then.
async function timed(engine, arm, act, giveUpMs = null) {
  await engine.run((args) => window.__q7bench.arm(...args), arm);
  await act();
  const deadline = Date.now() + (giveUpMs ?? 60_000);
  for (;;) {
    const result = await engine.run(() => window.__q7bench.result ?? null);
    if (result !== null) return result;
    if (Date.now() > deadline) {
      if (giveUpMs !== null) return null;
      throw new Error(`no change seen after ${arm[0]} (${arm[2] ?? "pointer move"})`);
    }
    await sleep(10);
  }
}

// A loaded machine can part the two clicks of a double-click by more than the
// system's interval: then it is tried again, and at last sent as one event.
const counts = { syntheticDoubleClicks: 0 };
async function doubleClick(engine, arm, x, y) {
  for (let attempt = 0; attempt < 2; attempt += 1) {
    const time = await timed(engine, arm, () => engine.mouse.dblclick(x, y), 5000);
    if (time !== null) return time;
    await settle(engine);
  }
  counts.syntheticDoubleClicks += 1;
  return timed(engine, arm, () =>
    engine.run(
      (px, py) => document.elementFromPoint(px, py).dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: px, clientY: py })),
      x,
      y,
    ),
  );
}

const rect = async (engine, selector, within) => {
  const box = await engine.run((s, w) => window.__q7bench.rect(s, w), selector, within ?? null);
  if (!box) throw new Error(`nothing matches ${selector}${within ? ` in row ${within}` : ""}`);
  return box;
};
// Lets saves and effects of the previous step finish before the next one.
const settle = (engine) => sleep(300).then(() => engine.run(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))));

async function addSteps(engine, label) {
  const times = [];
  for (let run = 0; run < ACTION_RUNS; run += 1) {
    const input = await rect(engine, "input[data-task-input]");
    await engine.mouse.move(input.x, input.y);
    await engine.mouse.down();
    await engine.mouse.up();
    const text = `Bench add ${label} ${run}`;
    await engine.type(text);
    await settle(engine);
    times.push(await timed(engine, ["keydown", "Enter", "text", { text }], () => engine.press("Enter")));
    await settle(engine);
  }
  return median(times);
}

// The dialogs whose first open is timed: how to reach the trigger, and what
// shows once the dialog is drawn.
const DIALOGS = [
  { name: "help dialog", trigger: "[data-help-trigger]", shows: "[data-help-dialog]" },
  // A row's reminder button (inside the program only) shows while the row is hovered.
  { name: "reminder dialog", trigger: 'button[aria-label="Set reminder"]', inRow: true, shows: "[data-reminder-dialog]" },
];

// Waits until the page has loaded every dialog's code ahead (it does once its
// first frame is on screen), so the first open below runs code already loaded.
async function dialogsPreloaded(engine) {
  const deadline = Date.now() + 30_000;
  while (!(await engine.run(() => performance.getEntriesByName("q7:dialogs-preloaded").length > 0))) {
    if (Date.now() > deadline) throw new Error("the page did not load its dialogs ahead");
    await sleep(20);
  }
}

// A dialog opened for the first time since the page loaded, its code already
// loaded: from the click on its trigger until it is drawn. Null when the
// page offers no trigger (a browser tab has no reminder button).
async function firstDialogSteps(engine, dialog, count) {
  const times = [];
  for (let run = 0; run < ACTION_RUNS; run += 1) {
    await load(engine, count);
    await dialogsPreloaded(engine);
    await settle(engine);
    let within = null;
    if (dialog.inRow) {
      [within] = await engine.run(() => window.__q7bench.ids());
      const row = await rect(engine, "[data-task-text]", within);
      await engine.mouse.move(row.x, row.y);
      await settle(engine);
    }
    const trigger = await engine.run((s, w) => window.__q7bench.rect(s, w), dialog.trigger, within);
    if (!trigger) return null;
    await engine.mouse.move(trigger.x, trigger.y);
    times.push(
      await timed(engine, ["click", null, "present", { selector: dialog.shows }], async () => {
        await engine.mouse.down();
        await engine.mouse.up();
      }),
    );
    // The next load takes the dialog away.
  }
  return median(times);
}

async function itemSteps(engine, label) {
  const ids = await engine.run(() => window.__q7bench.ids());
  const edit = [];
  const pin = [];
  const complete = [];
  for (let run = 0; run < ACTION_RUNS; run += 1) {
    // Rows near the top, a different one for each step.
    const [editId, pinId, completeId] = [ids[3 * run], ids[3 * run + 1], ids[3 * run + 2]];
    // Its first word: a link further on would take the double-click.
    const text = await rect(engine, "[data-task-text]", editId);
    await engine.mouse.move(text.left + 8, text.y);
    await settle(engine);
    const start = await doubleClick(engine, ["dblclick", null, "editing", { id: editId }], text.left + 8, text.y);
    const marker = `edited ${label} ${run}`;
    await engine.press("End");
    await engine.type(` ${marker}`);
    await settle(engine);
    const save = await timed(engine, ["keydown", "Enter", "rowText", { id: editId, text: marker }], () => engine.press("Enter"));
    edit.push(start + save);
    await settle(engine);

    const row = await rect(engine, "[data-task-text]", pinId);
    await engine.mouse.move(row.x, row.y);
    await settle(engine);
    // "Pin task", or a label that goes on to name the task.
    const pinButton = await rect(engine, 'button[aria-label^="Pin"]', pinId);
    await engine.mouse.move(pinButton.x, pinButton.y);
    pin.push(
      await timed(engine, ["click", null, "attr", { id: pinId, name: "data-pinned", value: "true" }], async () => {
        await engine.mouse.down();
        await engine.mouse.up();
      }),
    );
    await settle(engine);

    const box = await rect(engine, '[role="checkbox"]', completeId);
    await engine.mouse.move(box.x, box.y);
    await settle(engine);
    complete.push(
      await timed(engine, ["click", null, "gone", { id: completeId }], async () => {
        await engine.mouse.down();
        await engine.mouse.up();
      }),
    );
    await settle(engine);
  }
  return { edit: median(edit), pin: median(pin), complete: median(complete) };
}

// Picks up the second unpinned row by its handle, moves it down one pointer move at
// a time (each timed), and drops it (timed until the new order is drawn).
async function dragSteps(engine) {
  const ids = await engine.run(() => window.__q7bench.ids());
  const unpinned = await engine.run(
    (list) => list.filter((id) => document.querySelector(`[data-task-id="${CSS.escape(id)}"]`).getAttribute("data-pinned") !== "true"),
    ids,
  );
  const id = unpinned[1];
  const text = await rect(engine, "[data-task-text]", id);
  await engine.mouse.move(text.x, text.y);
  await settle(engine);
  const handle = await rect(engine, "[data-drag-handle]", id);
  await engine.mouse.move(handle.x, handle.y);
  await engine.mouse.down();
  // Past the sensor's activation distance.
  await engine.mouse.move(handle.x, handle.y + 4);
  await engine.mouse.move(handle.x, handle.y + 8);
  await settle(engine);
  const moves = [];
  for (let step = 1; step <= DRAG_MOVES; step += 1) {
    moves.push(await timed(engine, ["pointermove", null, null, null], () => engine.mouse.move(handle.x, handle.y + 8 + 4 * step)));
  }
  const before = (await engine.run(() => window.__q7bench.ids())).join("\n");
  const drop = await timed(engine, ["pointerup", null, "reordered", { before }], () => engine.mouse.up());
  await settle(engine);
  return { frame: median(moves), drop };
}

async function measure(engine) {
  const reload = {};
  const reloadRuns = {};
  const late = { count: 0 };
  const memory = {};
  // Warms the caches: the first load of a run is no one's floor.
  await load(engine, 0);
  // Memory first, each size after a load of its own, before the reloads below
  // leave what they leave in the engine.
  for (const size of new Set([0, MOST])) {
    await load(engine, size);
    await settle(engine);
    await sleep(1000);
    memory[size] = await engine.memory();
  }
  const sizes = [...new Set([0, MANY, MOST])];
  const times = Object.fromEntries(sizes.map((size) => [size, []]));
  const spent = (size) => times[size].reduce((sum, t) => sum + t, 0);
  // Round after round, each size in turn (the order turning each round), so a
  // machine that drifts weighs on every size alike. A slow list gets fewer runs:
  // a minute of reloads is enough to see it.
  for (let round = 0; round < RUNS; round += 1) {
    for (let i = 0; i < sizes.length; i += 1) {
      const size = sizes[(round + i) % sizes.length];
      if (spent(size) >= RELOAD_BUDGET_MS) continue;
      const shown = await load(engine, size);
      if (shown.late) late.count += 1;
      times[size].push(shown.at);
    }
  }
  for (const size of sizes) {
    reload[size] = median(times[size]);
    reloadRuns[size] = times[size].length;
  }
  counts.syntheticDoubleClicks = 0;
  // The item steps at a handful of tasks (adds: at none) and at each larger list.
  const steps = {};
  for (const [size, count] of [["few", FEW], ...LARGE.map((n) => [n, n])]) {
    await load(engine, size === "few" ? 0 : count);
    await settle(engine);
    const add = await addSteps(engine, size);
    await load(engine, count);
    await settle(engine);
    const items = await itemSteps(engine, size);
    const drag = await dragSteps(engine);
    steps[size] = { add, ...items, ...drag };
  }
  const firstDialogs = [];
  for (const dialog of DIALOGS) {
    for (const count of LARGE) firstDialogs.push({ dialog, count, time: await firstDialogSteps(engine, dialog, count) });
  }
  return { reload, reloadRuns, late: late.count, memory, steps, firstDialogs, syntheticDoubleClicks: counts.syntheticDoubleClicks };
}

const ms = (value) => `${value.toFixed(1)} ms`;
const mib = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MiB`;
const count = (n) => n.toLocaleString("en-US");

function table(engine, figures) {
  const { reload, memory, steps } = figures;
  const lines = [];
  const line = (what, floor, value, shown, goal, pass) =>
    lines.push([what, floor, value, shown, goal, pass === null ? "" : pass ? "PASS" : "MISS"]);
  const ratio = (a, b) => a / b;
  // The largest list is held closer: its start reads, decrypts and sorts every record.
  const reloadGoal = (size) => (size >= 5000 ? 1.25 : 1.5);
  for (const size of [MANY, MOST]) {
    const r = ratio(reload[size], reload[0]);
    const goal = reloadGoal(size);
    line(`reload, list shown: ${count(size)} vs empty`, ms(reload[0]), ms(reload[size]), `${r.toFixed(2)}x`, `<= ${goal}x`, r <= goal);
  }
  const stepLines = [
    ["add (Enter until the row shows)", "add", "empty"],
    ["edit (double-click, type, Enter)", "edit", `${FEW}`],
    ["completion (click until the row goes)", "complete", `${FEW}`],
    ["pin (click until the row is pinned)", "pin", `${FEW}`],
  ];
  const { few } = steps;
  for (const size of LARGE) {
    const at = steps[size];
    for (const [what, key, floorName] of stepLines) {
      const r = ratio(at[key], few[key]);
      line(`${what}: ${count(size)} vs ${floorName}`, ms(few[key]), ms(at[key]), `${r.toFixed(2)}x`, "<= 2x", r <= 2);
    }
    line(
      `drag frame (work of one pointer move): ${count(size)} vs ${FEW}`,
      ms(few.frame),
      ms(at.frame),
      `${ratio(at.frame, few.frame).toFixed(2)}x`,
      "<= 16 ms",
      at.frame <= 16,
    );
    line(`drop (until the new order shows): ${count(size)} vs ${FEW}`, ms(few.drop), ms(at.drop), `${ratio(at.drop, few.drop).toFixed(2)}x`, "", null);
  }
  for (const { dialog, count: tasks, time } of figures.firstDialogs) {
    const what = `${dialog.name} opened the first time (code loaded ahead): ${count(tasks)} tasks`;
    if (time === null) line(what, "", "no trigger", "", "", null);
    else line(what, "", ms(time), "", "<= 100 ms", time <= 100);
  }
  line(
    `memory, ${engine.memoryLabel}: ${count(MOST)} vs empty`,
    mib(memory[0].bytes),
    mib(memory[MOST].bytes),
    `${ratio(memory[MOST].bytes, memory[0].bytes).toFixed(2)}x`,
    "reported",
    null,
  );
  const header = ["step", "floor", "measured", "ratio", "goal", ""];
  const widths = header.map((_, column) => Math.max(...[header, ...lines].map((row) => row[column].length)));
  const format = (row) => row.map((cell, column) => (column === 0 ? cell.padEnd(widths[column]) : cell.padStart(widths[column]))).join("  ").trimEnd();
  console.log(`\ntask page in ${engine.name} (medians: reloads of ${RUNS}, steps of ${ACTION_RUNS}, ${DRAG_MOVES} pointer moves)`);
  console.log(format(header));
  for (const row of lines) console.log(format(row));
  const notes = [];
  for (const size of [MANY, MOST]) {
    if (figures.reloadRuns[size] < RUNS) notes.push(`reload of ${count(size)}: ${figures.reloadRuns[size]} run(s), slower than ${RELOAD_BUDGET_MS / 1000} s in all`);
  }
  if (figures.syntheticDoubleClicks) notes.push(`${figures.syntheticDoubleClicks} double-click(s) sent as one event (the clicks came apart)`);
  if (figures.late) notes.push(`${figures.late} reload(s) showed the list before the probe was in (time is an upper bound)`);
  for (const size of [0, MOST]) if (memory[size].note) notes.push(`memory at ${count(size)}: ${memory[size].note}`);
  for (const note of notes) console.log(`  note: ${note}`);
}

const openers = {
  chromium: async () => (await import("./chromium.mjs")).openChromium(root),
  webkit: async () => (await import("./webkit.mjs")).openWebKit(),
};

let failed = false;
for (const name of ENGINES) {
  const open = openers[name];
  if (!open) {
    console.error(`task-page bench: unknown engine ${name}`);
    failed = true;
    continue;
  }
  let engine;
  try {
    engine = await open();
    const figures = await measure(engine);
    table(engine, figures);
  } catch (error) {
    console.error(`task-page bench: ${name} could not be measured: ${error instanceof Error ? error.stack : error}`);
    failed = true;
  } finally {
    await engine?.close().catch(() => {});
  }
}
process.exit(failed ? 1 : 0);
