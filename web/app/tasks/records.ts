// Records are replaced, never changed in place. A new sequence that repeats a
// record's values gets the old record back, so memoised rows and everything
// derived from the sequence see no change where there is none.

/** The same members with the same values (compared with Object.is, one level deep). */
export function sameMembers(a: object, b: object): boolean {
  if (a === b) return true;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  for (const key of keys) {
    if (!Object.is(left[key], right[key]) || !(key in right)) return false;
  }
  return true;
}

/**
 * `next` with each record that equals the current record of its id replaced by
 * that current record; `current` itself when nothing differs at all.
 */
export function keepUnchanged<T extends { id: string }>(current: T[], next: readonly T[]): T[] {
  // Nothing to keep (the first load): no record needs comparing.
  if (current.length === 0) return next.length === 0 ? current : next.slice();
  let byId: Map<string, T> | null = null;
  let differs = next.length !== current.length;
  const out = new Array<T>(next.length);
  for (let index = 0; index < next.length; index += 1) {
    const record = next[index];
    let kept = current[index];
    if (kept !== record && (kept === undefined || kept.id !== record.id || !sameMembers(kept, record))) {
      byId ??= new Map(current.map((item) => [item.id, item]));
      const before = byId.get(record.id);
      kept = before !== undefined && sameMembers(before, record) ? before : record;
    }
    if (kept !== current[index]) differs = true;
    out[index] = kept;
  }
  return differs ? out : current;
}
