// Two tabs of the page share one local storage. Each tab keeps what it last read
// from or wrote to its tasks key; when the stored sequence differs from that, another
// tab wrote it, and its changes are merged into this tab's before anything is saved.
import { ENCRYPTED_PLACEHOLDER, type Task } from "./types";

/** What this tab last read from or wrote to one tasks key. */
export interface StoredSnapshot {
  key: string;
  raw: string | null;
  byId: Map<string, Task>;
}

export function snapshotOf(key: string, raw: string | null, tasks: readonly Task[]): StoredSnapshot {
  const byId = new Map<string, Task>();
  // A placeholder text is never stored, so it is no sign of anything in storage.
  for (const task of tasks) if (task.text !== ENCRYPTED_PLACEHOLDER) byId.set(task.id, task);
  return { key, raw, byId };
}

function sameRecord(a: Task, b: Task): boolean {
  return (
    a.text === b.text &&
    a.updatedAt === b.updatedAt &&
    a.textUpdatedAt === b.textUpdatedAt &&
    a.isPinned === b.isPinned &&
    (a.pinOrder ?? null) === (b.pinOrder ?? null) &&
    a.sort_order === b.sort_order &&
    (a.list_id ?? null) === (b.list_id ?? null) &&
    (a.deletedAt ?? null) === (b.deletedAt ?? null) &&
    a.isDirty === b.isDirty &&
    (a.lastSyncedAt ?? null) === (b.lastSyncedAt ?? null)
  );
}

/**
 * Three-way merge of this tab's sequence with the one another tab stored, against
 * what this tab saw stored last (`base`). Of two records of a task the later
 * `updatedAt` wins; at the same time, the other tab's when this tab left the task
 * as it was. A task gone on one side and untouched on the other is gone; an add
 * on either side stays. Tasks in `removed` never come back.
 */
export function mergeOtherTab(
  local: readonly Task[],
  base: ReadonlyMap<string, Task>,
  stored: readonly Task[],
  removed: ReadonlySet<string>,
): Task[] {
  const storedById = new Map(stored.map((task) => [task.id, task]));
  const localIds = new Set(local.map((task) => task.id));
  const merged: Task[] = [];
  for (const mine of local) {
    if (removed.has(mine.id)) continue;
    const theirs = storedById.get(mine.id);
    const before = base.get(mine.id);
    if (mine.text === ENCRYPTED_PLACEHOLDER) {
      merged.push(mine);
    } else if (theirs) {
      // The later change wins; a copy the other tab wrote without having seen
      // this tab's change is older. At the same time, the side that changed it.
      if (theirs.updatedAt !== mine.updatedAt) merged.push(theirs.updatedAt > mine.updatedAt ? theirs : mine);
      else merged.push(before && sameRecord(mine, before) ? theirs : mine);
    } else if (!before || mine.updatedAt > before.updatedAt) {
      // Added here, or edited here after the other tab saw it last.
      merged.push(mine);
    }
  }
  stored.forEach((theirs, index) => {
    if (localIds.has(theirs.id) || removed.has(theirs.id)) return;
    const before = base.get(theirs.id);
    // Gone here: kept only when the other tab changed it since.
    if (before && !(theirs.updatedAt > before.updatedAt)) return;
    merged.splice(Math.min(index, merged.length), 0, theirs);
  });
  return merged;
}
