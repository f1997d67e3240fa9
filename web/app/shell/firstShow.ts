// The order of a page load inside the shell: the window is placed while the
// page starts, shown once the stored tasks are in the page, and what the first
// frame doesn't need (analytics, reminders, the sync start) waits for that
// frame, so none of it delays the window.

/** A page that never reports its tasks (a failed render) still shows its window. */
export const CONTENT_WAIT_LIMIT_MS = 2000;
/** Nothing waits for the first frame longer than this (a hidden browser tab paints no frames). */
export const FRAME_WAIT_LIMIT_MS = 100;

interface Gate {
  promise: Promise<void>;
  open: () => void;
  opened: boolean;
}

function gate(): Gate {
  let open = () => {};
  const promise = new Promise<void>((resolve) => (open = resolve));
  const made: Gate = { promise, opened: false, open: () => {} };
  made.open = () => {
    made.opened = true;
    open();
  };
  return made;
}

/**
 * A step of the page's start-up on its own timeline ("q7:" marks), which the
 * shell's start-up report carries to the bench.
 */
export function markStartupStep(step: string): void {
  try {
    performance.mark(`q7:${step}`);
  } catch {
    // No performance timeline: nothing to report.
  }
}

let contentReady = false;
let shown = gate();
let held = false;

/**
 * Inside the shell the task page holds back `afterFirstShow` work until its
 * window is shown; elsewhere (a browser tab, a test) that work runs at once.
 */
export function holdUntilShown(): void {
  held = true;
}

let contentWaiters: (() => void)[] = [];

/** The stored tasks are rendered: the window may show. Called inside that commit. */
export function markContentReady(): void {
  if (contentReady) return;
  contentReady = true;
  markStartupStep("tasks-committed");
  const waiting = contentWaiters;
  contentWaiters = [];
  for (const run of waiting) run();
}

/**
 * Runs `run` as soon as the stored tasks are rendered: synchronously inside
 * `markContentReady`, so a show request leaves before the rest of that task's
 * work; at once when they are already; after `limitMs` whatever happens.
 */
export function onContentReady(run: () => void, limitMs = CONTENT_WAIT_LIMIT_MS): void {
  if (contentReady) {
    run();
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    run();
  };
  const timer = setTimeout(once, limitMs);
  contentWaiters.push(once);
}

/** The window has been asked to show (or, outside the shell, the page is on screen). */
export function markWindowShown(): void {
  shown.open();
}

export function windowShown(): boolean {
  return shown.opened;
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_LIMIT_MS);
    const done = () => {
      clearTimeout(timer);
      // After the frame itself, not inside its callbacks.
      setTimeout(resolve, 0);
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(done);
    else setTimeout(done, 0);
  });
}

/**
 * Runs `run` once the window is shown and its first frame has been drawn;
 * returns the cancel function (a page torn down before then runs nothing).
 */
export function afterFirstShow(run: () => void): () => void {
  if (!held) {
    run();
    return () => {};
  }
  let cancelled = false;
  void shown.promise
    .then(nextFrame)
    .then(() => {
      if (!cancelled) run();
    });
  return () => {
    cancelled = true;
  };
}

/** A fresh page load, for tests. */
export function resetFirstShowForTests(): void {
  contentReady = false;
  shown = gate();
  held = false;
  contentWaiters = [];
}
