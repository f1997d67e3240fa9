/** Runs a flush at some later point; `immediately` keeps writes synchronous. */
export type SaveScheduler = (flush: () => void) => void;

export const immediately: SaveScheduler = (flush) => flush();

/** The longest a write waits when no frame comes (a hidden window draws none). */
export const SAVE_FALLBACK_MS = 100;
/** The longest a write waits for an idle moment after the frame. */
export const SAVE_IDLE_TIMEOUT_MS = 250;

type IdleScheduler = (callback: () => void, options: { timeout: number }) => unknown;

/**
 * Runs `run` right after the next frame has been painted (the animation frame
 * comes before the paint, the task queued from it after), or after
 * SAVE_FALLBACK_MS when no frame comes; `framed` says which.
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
  }, SAVE_FALLBACK_MS);
}

/**
 * Runs the flush once the frame that shows the change has been painted and the
 * work queued behind it is done: after the frame, an idle callback (where the
 * engine has one) waits for the tasks already waiting, such as the next input.
 * A save of thousands of tasks then holds up neither the frame nor what follows
 * it at once.
 */
export const afterPaint: SaveScheduler = (flush) => {
  const idle = (globalThis as { requestIdleCallback?: IdleScheduler }).requestIdleCallback;
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    flush();
  };
  afterNextFrame((framed) => {
    if (framed && idle) idle(once, { timeout: SAVE_IDLE_TIMEOUT_MS });
    else once();
  });
};

/**
 * Coalesces storage writes: each key keeps only its newest write, and all of
 * them run together at the next scheduled flush (or at `flush()`).
 */
export class SaveQueue {
  private readonly pending = new Map<string, () => void>();
  private scheduled = false;

  constructor(private readonly schedule: SaveScheduler) {}

  put(key: string, write: () => void): void {
    this.pending.delete(key);
    this.pending.set(key, write);
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => this.flush());
  }

  flush(): void {
    this.scheduled = false;
    const writes = [...this.pending.values()];
    this.pending.clear();
    for (const write of writes) write();
  }

  get size(): number {
    return this.pending.size;
  }
}
