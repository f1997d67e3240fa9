// Work that waits for the frame that shows a change: storage writes,
// analytics, the list's second frame.
/** The longest anything waits for a frame when none comes (a hidden window draws none). */
export const FRAME_FALLBACK_MS = 100;
/** The longest anything waits for an idle moment after the frame. */
export const IDLE_TIMEOUT_MS = 250;

type IdleScheduler = (callback: () => void, options: { timeout: number }) => unknown;

/**
 * Runs `run` right after the next frame has been painted (the animation frame
 * comes before the paint, the task queued from it after), or after
 * FRAME_FALLBACK_MS when no frame comes; `framed` says which.
 */
export function afterNextFrame(run: (framed: boolean) => void): void {
  let done = false;
  const once = (framed: boolean) => {
    if (done) return;
    done = true;
    run(framed);
  };
  let framed = false;
  if (typeof requestAnimationFrame === "function") {
    requestAnimationFrame(() => {
      framed = true;
      setTimeout(() => once(true), 0);
    });
  }
  setTimeout(() => {
    if (!framed) once(false);
  }, FRAME_FALLBACK_MS);
}

/**
 * Runs `run` once the frame that shows a change has been painted and the work
 * queued behind it is done: after the frame, an idle callback (where the engine
 * has one) waits for the tasks already waiting, such as the next input. A save
 * of thousands of tasks then holds up neither the frame nor what follows it.
 */
export function afterPaint(run: () => void): void {
  const idle = (globalThis as { requestIdleCallback?: IdleScheduler }).requestIdleCallback;
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  afterNextFrame((framed) => {
    if (framed && idle) idle(once, { timeout: IDLE_TIMEOUT_MS });
    else once();
  });
}
