// Two tabs of the page share one local storage but write it from separate
// processes: a tab can read a key, and another tab's write can land before its own.
// So absence from another tab's write never means "deleted" (that tab may simply
// not have seen the record yet). Each tab records what it removes in a shared
// record beside the key, written before the key itself; only that record, or
// this tab's own removals, make a record go.
import type { KeyValueStorage } from "./storage";
import { ENCRYPTED_PLACEHOLDER, type Logger, type Task, type TaskList } from "./types";

/** How the merge sees one kind of stored record. */
export interface MergeKind<T> {
  id(record: T): string;
  /** Time of the record's last change, epoch ms. */
  changedAt(record: T): number;
  same(a: T, b: T): boolean;
  /** A record this tab holds that says nothing about storage (it is kept as it is). */
  opaque?(record: T): boolean;
}

export const taskKind: MergeKind<Task> = {
  id: (task) => task.id,
  changedAt: (task) => task.updatedAt,
  same: (a, b) =>
    a.text === b.text &&
    a.updatedAt === b.updatedAt &&
    a.textUpdatedAt === b.textUpdatedAt &&
    a.isPinned === b.isPinned &&
    (a.pinOrder ?? null) === (b.pinOrder ?? null) &&
    (a.pinUpdatedAt ?? null) === (b.pinUpdatedAt ?? null) &&
    (a.listUpdatedAt ?? null) === (b.listUpdatedAt ?? null) &&
    a.sort_order === b.sort_order &&
    (a.list_id ?? null) === (b.list_id ?? null) &&
    (a.deletedAt ?? null) === (b.deletedAt ?? null) &&
    a.isDirty === b.isDirty &&
    (a.lastSyncedAt ?? null) === (b.lastSyncedAt ?? null),
  // A placeholder text is never stored, so it is no sign of anything in storage.
  opaque: (task) => task.text === ENCRYPTED_PLACEHOLDER,
};

export const listKind: MergeKind<TaskList> = {
  id: (list) => list.id,
  changedAt: (list) => {
    const time = Date.parse(list.updated_at);
    return Number.isFinite(time) ? time : 0;
  },
  same: (a, b) =>
    a.name === b.name &&
    (a.name_encrypted ?? null) === (b.name_encrypted ?? null) &&
    a.color === b.color &&
    a.position === b.position &&
    a.is_default === b.is_default &&
    a.deleted === b.deleted &&
    a.sync_code === b.sync_code &&
    a.updated_at === b.updated_at &&
    (a.isDirty ?? false) === (b.isDirty ?? false),
};

/**
 * Three-way merge of this tab's records with those another tab stored, against
 * what this tab saw stored last (`base`). Of two copies the later change wins; at
 * the same time, the other tab's when this tab left the record as it was. A record
 * missing from the other tab's write stays. One missing here goes when this tab
 * had seen it (it removed it), and stays when it is new there. `removed` records
 * go on both sides.
 */
export function mergeOtherTab<T>(
  kind: MergeKind<T>,
  local: readonly T[],
  base: ReadonlyMap<string, T>,
  stored: readonly T[],
  removed: (id: string) => boolean,
): T[] {
  const storedById = new Map(stored.map((record) => [kind.id(record), record]));
  const localIds = new Set(local.map((record) => kind.id(record)));
  const merged: T[] = [];
  for (const mine of local) {
    const id = kind.id(mine);
    if (removed(id)) continue;
    const theirs = storedById.get(id);
    if (!theirs || kind.opaque?.(mine)) {
      merged.push(mine);
      continue;
    }
    const mineAt = kind.changedAt(mine);
    const theirsAt = kind.changedAt(theirs);
    // A copy the other tab wrote without having seen this tab's change is older.
    if (theirsAt !== mineAt) merged.push(theirsAt > mineAt ? theirs : mine);
    else {
      const before = base.get(id);
      merged.push(before && kind.same(mine, before) ? theirs : mine);
    }
  }
  stored.forEach((theirs, index) => {
    const id = kind.id(theirs);
    if (localIds.has(id) || removed(id) || base.has(id)) return;
    merged.splice(Math.min(index, merged.length), 0, theirs);
  });
  return merged;
}

/** Whether the merge holds anything the stored records lack, so that this tab must write it. */
export function addsToStored<T>(result: MergeResult<T>): boolean {
  const theirs = new Set(result.stored);
  return result.records.length !== result.stored.length || result.records.some((record) => !theirs.has(record));
}

/** Removals recorded beside a key are kept this long (a tab hears of a write within moments). */
export const TAB_REMOVALS_TTL_MS = 300_000;
export const TAB_REMOVALS_PREFIX = "tabRemovals_";

export function removalsKey(key: string): string {
  return `${TAB_REMOVALS_PREFIX}${key}`;
}

interface Seen<T> {
  key: string;
  raw: string | null;
  records: readonly T[];
  /** The records by id, built when a merge or a write first needs them (not at load). */
  byId: Map<string, T> | null;
}

export interface MergeResult<T> {
  records: T[];
  stored: T[];
  raw: string;
}

/**
 * One tab's view of one kind of record in local storage: what it last read or
 * wrote, and the records it removed. The store calls `merge` before each write
 * and when told of another tab's write, `beforeWrite` right before it writes,
 * and `remember` once it has read or written the key.
 */
export class TabFollower<T> {
  private seen: Seen<T> | null = null;
  /** Record ids this tab removed, by storage key, with the time. */
  private readonly own = new Map<string, Map<string, number>>();

  constructor(
    private readonly kind: MergeKind<T>,
    private readonly storage: KeyValueStorage,
    private readonly log: Logger,
    private readonly now: () => number,
  ) {}

  remember(key: string, raw: string | null, records: readonly T[]): void {
    this.seen = { key, raw, records, byId: null };
  }

  private seenById(seen: Seen<T>): Map<string, T> {
    if (!seen.byId) {
      seen.byId = new Map();
      for (const record of seen.records) if (!this.kind.opaque?.(record)) seen.byId.set(this.kind.id(record), record);
    }
    return seen.byId;
  }

  /** Forgets what was seen (storage could not be read). */
  forget(): void {
    this.seen = null;
  }

  /**
   * When another tab wrote `key` since this tab last saw it: the merged records
   * and what is stored now. Null when there is nothing to merge.
   */
  merge(
    key: string,
    local: readonly T[],
    read: (raw: string) => T[] | null,
    alsoRemoved: ReadonlySet<string> = new Set(),
  ): MergeResult<T> | null {
    const seen = this.seen;
    if (!seen || seen.key !== key) return null;
    let raw: string | null;
    try {
      raw = this.storage.getItem(key);
    } catch {
      return null;
    }
    // Null is a clear by another tab: nothing to take in, the next write stores this tab's records.
    if (raw === seen.raw || raw === null) return null;
    const stored = read(raw);
    if (!stored) return null;
    this.release(key, local, alsoRemoved);
    const shared = this.readRemovals(key);
    const own = this.own.get(key);
    const removed = (id: string) => alsoRemoved.has(id) || shared.has(id) || own?.has(id) === true;
    return { records: mergeOtherTab(this.kind, local, this.seenById(seen), stored, removed), stored, raw };
  }

  /**
   * Records in the shared record what this write leaves out of what this tab saw
   * stored, before the write itself, so another tab learns of the removal first.
   * Records this tab removed and now writes again (an undo) are taken out of it.
   */
  beforeWrite(key: string, records: readonly T[], alsoRemoved: ReadonlySet<string> = new Set()): void {
    const changed = this.release(key, records, alsoRemoved);
    const seen = this.seen;
    const shared = this.readRemovals(key);
    let own = this.own.get(key);
    let claimed = false;
    if (seen && seen.key === key) {
      const kept = new Set<string>();
      for (const record of records) {
        const id = this.kind.id(record);
        if (!alsoRemoved.has(id)) kept.add(id);
      }
      const at = this.now();
      for (const id of this.seenById(seen).keys()) {
        // Already recorded elsewhere: the removal is that tab's, and so is an undo of it.
        if (kept.has(id) || shared.has(id)) continue;
        if (!own) this.own.set(key, (own = new Map()));
        if (!own.has(id)) {
          own.set(id, at);
          claimed = true;
        }
      }
    }
    if (claimed || changed || this.missingFrom(shared, key)) this.writeRemovals(key, shared);
  }

  /** Another tab rewrote the shared record: puts back this tab's removals it lacks. */
  reassert(key: string): void {
    const shared = this.readRemovals(key);
    if (this.missingFrom(shared, key)) this.writeRemovals(key, shared);
  }

  /** Takes back this tab's removals of records it holds again; true when any was. */
  private release(key: string, records: readonly T[], alsoRemoved: ReadonlySet<string>): boolean {
    const own = this.own.get(key);
    if (!own || own.size === 0) return false;
    const released: string[] = [];
    for (const record of records) {
      const id = this.kind.id(record);
      if (own.has(id) && !alsoRemoved.has(id)) {
        own.delete(id);
        released.push(id);
      }
    }
    if (released.length === 0) return false;
    const shared = this.readRemovals(key);
    for (const id of released) shared.delete(id);
    this.writeRemovals(key, shared, true);
    return true;
  }

  private missingFrom(shared: ReadonlyMap<string, number>, key: string): boolean {
    const own = this.own.get(key);
    if (!own) return false;
    const oldest = this.now() - TAB_REMOVALS_TTL_MS;
    for (const [id, at] of own) {
      if (at <= oldest) own.delete(id);
      else if (!shared.has(id)) return true;
    }
    return false;
  }

  private readRemovals(key: string): Map<string, number> {
    const out = new Map<string, number>();
    try {
      const raw = this.storage.getItem(removalsKey(key));
      const parsed: unknown = raw === null ? {} : JSON.parse(raw);
      if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return out;
      const oldest = this.now() - TAB_REMOVALS_TTL_MS;
      for (const [id, at] of Object.entries(parsed)) {
        if (typeof at === "number" && at > oldest) out.set(id, at);
      }
    } catch {
      // An unreadable record is rebuilt from the removals of the tabs that write it next.
    }
    return out;
  }

  /** Writes the live shared removals with this tab's own (unless only taking some out). */
  private writeRemovals(key: string, shared: Map<string, number>, exact = false): void {
    const out = new Map(shared);
    if (!exact) for (const [id, at] of this.own.get(key) ?? []) if (!out.has(id)) out.set(id, at);
    try {
      if (out.size === 0) this.storage.removeItem(removalsKey(key));
      else this.storage.setItem(removalsKey(key), JSON.stringify(Object.fromEntries(out)));
    } catch (error) {
      this.log.error("[LocalStorage] Failed to save removed records:", error);
    }
  }
}
