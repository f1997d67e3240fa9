// Code loaded later (a dynamic import, or what is made from it), loaded once:
// every call gives the same load; a failed load leaves the next call to try again.

export interface LoadOnce<T> {
  (): Promise<T>;
  /** What the load gave, once it has; else null. */
  current(): T | null;
}

export function loadOnce<T>(load: () => Promise<T>): LoadOnce<T> {
  let loaded: { value: T } | null = null;
  let loading: Promise<T> | null = null;
  const get = () =>
    (loading ??= load().then(
      (value) => {
        loaded = { value };
        return value;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
  return Object.assign(get, { current: () => (loaded ? loaded.value : null) });
}
