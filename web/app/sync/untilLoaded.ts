// An object whose code loads later, usable at once: what is done with it before
// the code is in (property reads, calls, `then`, each on what the step before
// gave) is recorded and replayed in the order it was done, all at once when the
// code arrives, so it acts as it would have with the object in hand, only later.
// From then on every read gives the real thing. A load that fails fails every
// recorded step: an awaited one rejects with the load's error.

const STEP = Symbol("deferredStep");

interface Step {
  done: boolean;
  value?: unknown;
  failed?: { error: unknown };
}

export interface UntilLoaded<T> {
  /** The object: real once `ready`, a recorder before. */
  readonly value: T;
  /** The code arrived and the object was made, or the load failed (rejects). */
  readonly ready: Promise<void>;
}

function valueOf(step: Step): unknown {
  if (step.failed) throw step.failed.error;
  return step.value;
}

function stepOf(value: unknown): Step | undefined {
  return typeof value === "function" ? (value as unknown as Record<symbol, Step | undefined>)[STEP] : undefined;
}

/** Real values, bound to their owner when they are methods. */
function live(owner: unknown, key: PropertyKey): unknown {
  const value = Reflect.get(owner as object, key, owner);
  return typeof value === "function" ? (value as (...a: unknown[]) => unknown).bind(owner) : value;
}

/**
 * `make` runs once `load` has resolved, with what it resolved to; `load` starts
 * at the first use. `loadedNow` tells what an earlier load already brought: then
 * the object is made at its first use, with nothing recorded.
 */
export function untilLoaded<T extends object, L>(
  load: () => Promise<L>,
  make: (loaded: L) => T,
  loadedNow: () => L | undefined = () => undefined,
): UntilLoaded<T> {
  let queue: (() => void)[] | null = [];
  let started: Promise<void> | null = null;
  const root: Step = { done: false };

  const start = () =>
    (started ??= load().then(
      (loaded) => {
        run(root, () => make(loaded));
        finish();
      },
      (error: unknown) => {
        root.failed = { error };
        root.done = true;
        finish();
        throw error;
      },
    ));
  const finish = () => {
    const steps = queue ?? [];
    queue = null;
    for (const replay of steps) replay();
  };
  const run = (step: Step, work: () => unknown) => {
    try {
      step.value = work();
    } catch (error) {
      step.failed = { error };
    }
    step.done = true;
  };
  const later = (work: () => unknown): Step => {
    const step: Step = { done: false };
    if (queue) queue.push(() => run(step, work));
    else run(step, work);
    return step;
  };

  // A recorded step: reads and calls on it are recorded too, until the load.
  const recorder = (step: Step, owner: Step | null): unknown =>
    new Proxy(function deferred() {}, {
      get(_, key) {
        if (key === STEP) return step;
        if (!queue) return live(valueOf(step), key);
        if (key === "then" || key === "catch" || key === "finally") {
          const settled = () =>
            new Promise((resolve, reject) => {
              later(() => {
                try {
                  // A thenable (a query) is started here, in its place in the order.
                  Promise.resolve(valueOf(step)).then(resolve, reject);
                } catch (error) {
                  reject(error);
                }
              });
            });
          if (key === "then")
            return (onFulfilled?: (value: unknown) => unknown, onRejected?: (error: unknown) => unknown) =>
              settled().then(onFulfilled, onRejected);
          if (key === "catch") return (onRejected?: (error: unknown) => unknown) => settled().catch(onRejected);
          return (onFinally?: () => void) => settled().finally(onFinally);
        }
        return recorder(
          later(() => Reflect.get(valueOf(step) as object, key, valueOf(step))),
          step,
        );
      },
      apply(_, __, args: unknown[]) {
        const call = () => {
          const fn = valueOf(step) as (...a: unknown[]) => unknown;
          const self = owner ? valueOf(owner) : undefined;
          return fn.apply(
            self,
            args.map((arg) => {
              const recorded = stepOf(arg);
              return recorded ? valueOf(recorded) : arg;
            }),
          );
        };
        if (!queue) return call();
        return recorder(later(call), null);
      },
    });

  const madeNow = () => {
    if (!queue) return true;
    const loaded = loadedNow();
    if (loaded === undefined) return false;
    started = Promise.resolve();
    run(root, () => make(loaded));
    finish();
    return true;
  };

  const value = new Proxy({} as T, {
    get(_, key) {
      if (madeNow()) return live(valueOf(root), key);
      // The object itself is no promise: returned from an async function, it stays itself.
      if (key === "then") return undefined;
      void start().catch(() => {});
      return recorder(
        later(() => Reflect.get(valueOf(root) as object, key, valueOf(root))),
        root,
      );
    },
    set(_, key, next) {
      if (madeNow()) return Reflect.set(valueOf(root) as object, key, next);
      void start().catch(() => {});
      later(() => Reflect.set(valueOf(root) as object, key, next));
      return true;
    },
    has(_, key) {
      if (madeNow()) return Reflect.has(valueOf(root) as object, key);
      return true;
    },
  });
  return {
    value,
    get ready() {
      return start();
    },
  };
}
