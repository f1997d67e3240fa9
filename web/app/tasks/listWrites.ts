import { readOwedWrites, writeOwedWrite, PENDING_LIST_DELETIONS_KEY } from "./storage";
import { defaultList } from "./order";
import { storedListTime, type TaskRowWriter } from "./rows";
import { iso, type StoreHost } from "./storeHost";
import { ENCRYPTED_PLACEHOLDER, type TaskList } from "./types";

type ListColumn = "name" | "color" | "position";
/** A list to write and the columns this device changed on it (null: all of them). */
interface ListChange {
  list: TaskList;
  columns: Set<ListColumn> | null;
}

function changedListColumns(was: TaskList, now: TaskList): Set<ListColumn> {
  const out = new Set<ListColumn>();
  if (was.name !== now.name) out.add("name");
  if (was.color !== now.color) out.add("color");
  if ((was.position ?? null) !== (now.position ?? null)) out.add("position");
  return out;
}

/**
 * The list manager's saves and deletions: stored at once, written to their
 * rows one save at a time, dirty (or owed, for a deletion) until the write succeeds.
 */
export class ListWrites {
  private listSaves: Promise<void> = Promise.resolve();

  constructor(private readonly host: StoreHost) {}

  /**
   * Takes the list manager's whole set, but stores and writes only what this
   * device changed: a list it did not touch keeps its record (and the newer
   * name or colour a sync brings for it), and a list it touched sends only the
   * columns it changed, so a rename made elsewhere is never written back over.
   */
  async saveTaskListChanges(next: TaskList[]): Promise<void> {
    const host = this.host;
    host.touch();
    const before = new Map(host.state().taskLists.map((list) => [list.id, list]));
    const changes: ListChange[] = [];
    const lists = next.map((list) => {
      const was = before.get(list.id);
      const columns = was ? changedListColumns(was, list) : null;
      if (was && columns && columns.size === 0) {
        // Untouched; one with unsent changes goes up whole.
        if (was.isDirty) changes.push({ list: was, columns: null });
        return was;
      }
      const marked = { ...list, isDirty: true };
      changes.push({ list: marked, columns: was?.isDirty ? null : columns });
      return marked;
    });
    host.setTaskLists(lists);
    host.saveLists(lists);
    const code = host.syncCode();
    const rows = host.rows();
    if (!code || !rows) {
      // Nothing was written, so every changed list stays dirty for a later list sync.
      host.log.warn("[TaskListManager] Cannot save list - no sync code available");
      return;
    }
    if (changes.length === 0) return;
    // One save at a time in the order made, so the newest change reaches the database last.
    const write = this.listSaves.then(() => this.writeLists(changes, code, rows));
    this.listSaves = write.catch(() => undefined);
    await write;
  }

  private async writeLists(changes: ListChange[], code: string, rows: TaskRowWriter): Promise<void> {
    const host = this.host;
    /** Each list written, with the change time its row stored. */
    const written = new Map<string, { sent: TaskList; storedAt: string | undefined }>();
    const ordered = [...changes].sort((a, b) => (a.list.position ?? 0) - (b.list.position ?? 0));
    for (const { list, columns } of ordered) {
      const all = columns === null;
      const row: Record<string, unknown> = { id: list.id, sync_code: code, updated_at: iso(host.now()) };
      if (all || columns.has("name")) {
        let encrypted: string | null = null;
        if (list.name) {
          try {
            encrypted = await host.encryptText(list.name, code);
            if (encrypted === null) throw new Error("encryption failed");
          } catch (error) {
            // Fails closed: the name is never uploaded in plain; the list stays dirty.
            host.log.error("[TaskListManager] Encryption failed:", error);
            this.markListDirty(list.id);
            continue;
          }
        }
        row.name = encrypted !== null ? ENCRYPTED_PLACEHOLDER : list.name;
        if (encrypted !== null) row.name_encrypted = encrypted;
      }
      if (all || columns.has("color")) row.color = list.color;
      if (all || columns.has("position")) {
        row.position = list.position;
        row.is_default = list.position === 0;
      }
      let failed = false;
      let storedAt: string | undefined;
      try {
        const result = await rows.upsertTaskList(row);
        if (result.error) {
          const { code: errorCode, message, details, hint } = result.error;
          host.log.error("[TaskListManager] Error saving list:", { code: errorCode, message, details, hint });
          failed = true;
        } else {
          storedAt = storedListTime(result.data);
        }
      } catch (error) {
        host.log.error("[TaskListManager] Error saving list:", error);
        failed = true;
      }
      if (failed) {
        host.log.warn("[TaskListManager] DB error but keeping local state (will retry on next sync)");
        this.markListDirty(list.id);
      } else {
        written.set(list.id, { sent: list, storedAt });
      }
    }
    // Lists changed again while the writes ran keep their dirty mark and their own time.
    const same = (a: TaskList, b: TaskList) =>
      a === b || (a.name === b.name && a.color === b.color && a.position === b.position && a.updated_at === b.updated_at);
    const next = host.state().taskLists.map((list) => {
      const write = written.get(list.id);
      if (!write || !same(write.sent, list)) return list;
      // The row's time, not this clock's: a clock ahead would make every later change elsewhere look older.
      const updatedAt = write.storedAt ?? list.updated_at;
      return list.isDirty || updatedAt !== list.updated_at ? { ...list, isDirty: false, updated_at: updatedAt } : list;
    });
    host.update({ taskLists: next });
    host.saveLists(next);
  }

  private markListDirty(listId: string): void {
    const next = this.host.state().taskLists.map((list) => (list.id === listId ? { ...list, isDirty: true } : list));
    this.host.update({ taskLists: next });
    this.host.saveLists(next);
  }

  async deleteTaskList(listId: string): Promise<void> {
    const host = this.host;
    host.touch();
    const state = host.state();
    const fallback = defaultList(state.taskLists);
    if (!fallback || fallback.id === listId) return;
    if (!state.taskLists.some((list) => list.id === listId)) return;
    const moving = state.tasks.filter((task) => task.list_id === listId).map((task) => task.id);
    const remaining = state.taskLists.filter((list) => list.id !== listId);
    host.update({
      taskLists: remaining,
      selectedListId: state.selectedListId === listId ? null : state.selectedListId,
    });
    host.saveLists(remaining);
    const code = host.syncCode();
    const rows = host.rows();
    if (code && rows) this.rememberListDeletion(listId);
    await host.assignList(moving, fallback.id, true);
    if (code && rows) await this.writeListDeletion(listId);
  }

  private rememberListDeletion(listId: string): void {
    writeOwedWrite(this.host.storage, PENDING_LIST_DELETIONS_KEY, listId, this.host.now(), this.host.syncCode(), this.host.log);
  }

  /** Ids of deleted lists whose row is not yet marked deleted (the list sync must not bring them back). */
  pendingListDeletionIds(): string[] {
    return Object.keys(readOwedWrites(this.host.storage, PENDING_LIST_DELETIONS_KEY, this.host.syncCode(), this.host.log));
  }

  private async writeListDeletion(listId: string): Promise<boolean> {
    const host = this.host;
    const rows = host.rows();
    if (!rows) return false;
    try {
      const result = await rows.updateTaskList(listId, { deleted: true, updated_at: iso(host.now()) });
      if (result.error) {
        host.log.error("❌ Failed to mark list as deleted:", result.error);
        return false;
      }
    } catch (error) {
      host.log.error("❌ Failed to mark list as deleted:", error);
      return false;
    }
    writeOwedWrite(host.storage, PENDING_LIST_DELETIONS_KEY, listId, null, host.syncCode(), host.log);
    return true;
  }

  /** Deletions whose row write failed earlier, retried. */
  async retryOwedDeletions(): Promise<void> {
    if (!this.host.syncCode()) return;
    for (const listId of this.pendingListDeletionIds()) await this.writeListDeletion(listId);
  }
}
