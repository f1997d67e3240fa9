/** Runs a flush at some later point; `immediately` keeps writes synchronous. */
export type SaveScheduler = (flush: () => void) => void;

export const immediately: SaveScheduler = (flush) => flush();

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
