import {
  readPendingDeletions,
  recordDeletedTask,
  writeOwedWrite,
  PENDING_COMPLETION_KEY,
  PENDING_DELETIONS_KEY,
} from "./storage";
import { sortForRestore } from "./order";
import { isSynced, iso, type StoreHost } from "./storeHost";
import type { Task } from "./types";

const UNDO_MS = 5_000;
const FORGET_SYNCED_MS = 10_000;
const FORGET_LOCAL_MS = 5_000;

/**
 * A completion in its undo time as local storage keeps it, one per task (a
 * start may still wait out one left over when the next comes): committed at a
 * start once its time is up.
 */
interface StoredCompletion {
  task: Task;
  until: number;
  code: string | null;
}

/**
 * Completions: the task leaves the list at once, waits out its undo time
 * (kept in storage, so an end of the program within it still commits), and
 * is then soft-deleted on its row, with the write owed until it succeeds.
 */
export class CompletionQueue {
  private completionListeners = new Set<(taskId: string) => void>();
  private unheardCompletions: string[] = [];
  private completionTimer: ReturnType<typeof setTimeout> | null = null;
  private completionMarker: string | null = null;
  private waitingCompletion: Task | null = null;
  /** The code a waiting completion was made under; its row belongs to that code only. */
  private waitingCode: string | null = null;
  /** Tasks completed before their first upload, so nothing was written: an upload in flight may still make their row. */
  private readonly committedUnsynced = new Set<string>();

  constructor(private readonly host: StoreHost) {}

  /**
   * Tells `listener` the id of each task whose completion is committed (its undo
   * has passed), also of those committed before it listened; never while an undo
   * is still open.
   */
  onCompletionCommitted = (listener: (taskId: string) => void): (() => void) => {
    this.completionListeners.add(listener);
    for (const id of this.unheardCompletions.splice(0)) listener(id);
    return () => this.completionListeners.delete(listener);
  };

  private announceCompletion(taskId: string): void {
    if (this.completionListeners.size === 0) this.unheardCompletions.push(taskId);
    for (const listener of this.completionListeners) listener(taskId);
  }

  private yoloMode(): boolean {
    try {
      return this.host.storage.getItem("yoloMode") === "true";
    } catch {
      return false;
    }
  }

  completeTask(taskId: string): void {
    const host = this.host;
    host.touch();
    const task = host.state().tasks.find((item) => item.id === taskId);
    if (!task) return;
    host.track("task_deleted", { deletion_type: "button", was_pinned: task.isPinned });

    if (this.yoloMode()) {
      this.removeForCompletion(task);
      host.update({ pendingCompletion: null });
      void this.commitCompletion(task, host.syncCode());
      return;
    }

    // A completion still waiting (its toast may be gone already) commits now.
    if (this.waitingCompletion && this.completionTimer !== null) this.commitWaitingCompletion();
    this.removeForCompletion(task);
    const code = host.syncCode();
    this.completionMarker = task.id;
    this.waitingCompletion = task;
    this.waitingCode = code;
    this.keepStoredCompletion({ task, until: host.now() + UNDO_MS, code });
    this.completionTimer = setTimeout(() => {
      if (this.completionMarker !== task.id) return;
      if (host.state().pendingCompletion?.task.id === task.id) host.update({ pendingCompletion: null });
      this.commitWaitingCompletion();
    }, UNDO_MS);
    host.update({ pendingCompletion: { task } });
  }

  private removeForCompletion(task: Task): void {
    this.host.recentlyDeletedIds.add(task.id);
    this.host.setTasks(this.host.state().tasks.filter((item) => item.id !== task.id));
    this.host.saveTasks();
  }

  /** Commits the completion waiting out its undo time now (its time is up, another came, or the page goes away). */
  private commitWaitingCompletion(): void {
    const waiting = this.waitingCompletion;
    if (!waiting) return;
    if (this.completionTimer !== null) clearTimeout(this.completionTimer);
    this.completionTimer = null;
    this.completionMarker = null;
    this.waitingCompletion = null;
    void this.commitCompletion(waiting, this.waitingCode);
  }

  /**
   * The page goes away (unload, end of the program): the undo can no longer be
   * reached, so a completion still in its undo time is committed. Its owed
   * write is recorded first, so a write the end cuts short is made at the next start.
   */
  commitOnLeave(): void {
    if (this.waitingCompletion) {
      this.host.update({ pendingCompletion: null });
      this.commitWaitingCompletion();
    }
  }

  private readStoredCompletions(): StoredCompletion[] {
    try {
      const raw = this.host.storage.getItem(PENDING_COMPLETION_KEY);
      if (!raw) return [];
      const parsed: unknown = JSON.parse(raw);
      // An earlier run kept a single entry.
      const entries: unknown[] = Array.isArray(parsed) ? parsed : [parsed];
      return entries.flatMap((item) => {
        if (typeof item !== "object" || item === null) return [];
        const entry = item as Partial<StoredCompletion>;
        const task = entry.task as Task | undefined;
        if (!task || typeof task.id !== "string" || typeof entry.until !== "number") return [];
        return [{ task, until: entry.until, code: typeof entry.code === "string" ? entry.code : null }];
      });
    } catch {
      return [];
    }
  }

  private writeStoredCompletions(entries: StoredCompletion[]): void {
    try {
      if (entries.length > 0) this.host.storage.setItem(PENDING_COMPLETION_KEY, JSON.stringify(entries));
      else this.host.storage.removeItem(PENDING_COMPLETION_KEY);
    } catch (error) {
      this.host.log.error("[DeleteCache] Failed to keep the completion in its undo time:", error);
    }
  }

  private keepStoredCompletion(entry: StoredCompletion): void {
    this.writeStoredCompletions([...this.readStoredCompletions().filter((kept) => kept.task.id !== entry.task.id), entry]);
  }

  private dropStoredCompletion(taskId: string): void {
    const entries = this.readStoredCompletions();
    const rest = entries.filter((kept) => kept.task.id !== taskId);
    if (rest.length !== entries.length) this.writeStoredCompletions(rest);
  }

  private isStoredCompletion(taskId: string): boolean {
    return this.readStoredCompletions().some((kept) => kept.task.id === taskId);
  }

  /**
   * Completions the last runs left in their undo time (the program ended within
   * it): each task stays out, and is committed now when its time is up, else
   * when it runs out (another page on this storage may still undo it). Those of
   * another code were cleared with that code's data.
   */
  resumeStoredCompletions(code: string | null, now: number): void {
    const entries = this.readStoredCompletions();
    const ours = entries.filter((entry) => entry.code === code);
    if (ours.length !== entries.length) this.writeStoredCompletions(ours);
    for (const { task, until } of ours) {
      if (task.id === this.waitingCompletion?.id) continue;
      this.host.recentlyDeletedIds.add(task.id);
      if (until <= now) {
        void this.commitCompletion(task, code);
        continue;
      }
      setTimeout(() => {
        if (this.isStoredCompletion(task.id)) void this.commitCompletion(task, code);
      }, until - now);
    }
  }

  /**
   * The one place a completion is committed (undo time over, another
   * completion, no undo, the page going away, or a start finding one left
   * over): the task's row is soft-deleted. The owed write is recorded before
   * it is sent and settled once the row is written, so no end of the program
   * and no failed write brings the task back.
   */
  async commitCompletion(task: Task, code: string | null): Promise<void> {
    this.dropStoredCompletion(task.id);
    this.announceCompletion(task.id);
    await this.writeCompletion(task, code);
  }

  /** The row write of a committed completion; owed until it succeeds. */
  private async writeCompletion(task: Task, code: string | null): Promise<void> {
    const host = this.host;
    if (!isSynced(task)) {
      this.committedUnsynced.add(task.id);
      setTimeout(() => {
        if (!this.committedUnsynced.delete(task.id)) return;
        host.recentlyDeletedIds.delete(task.id);
      }, FORGET_LOCAL_MS);
      return;
    }
    if (host.syncCode() !== code) {
      // The code changed under it: that code's data is gone from here, and its row is not the new code's.
      host.log.warn("[DeleteCache] Completion of another sync code not sent:", task.id);
      return;
    }
    const committedAt = host.now();
    writeOwedWrite(host.storage, PENDING_DELETIONS_KEY, task.id, committedAt, code, host.log);
    host.pendingOperationIds.add(task.id);
    const ok = await this.commitTaskDeletion(task, committedAt);
    host.pendingOperationIds.delete(task.id);
    // Kept until a retry succeeds, so no sync brings the task back meanwhile.
    if (!ok) return;
    writeOwedWrite(host.storage, PENDING_DELETIONS_KEY, task.id, null, code, host.log);
    recordDeletedTask(host.storage, task.id, committedAt, host.log);
    setTimeout(() => host.recentlyDeletedIds.delete(task.id), FORGET_SYNCED_MS);
  }

  async commitTaskDeletion(task: Task, startedAt: number = this.host.now()): Promise<boolean> {
    const rows = this.host.rows();
    if (!rows) return false;
    try {
      const result = await rows.updateTask(task.id, this.host.scope(), {
        deleted: true,
        deleted_at: iso(startedAt),
        updated_at: iso(startedAt),
        completed_at: iso(this.host.now()),
      });
      if (result.error) {
        this.host.log.error("Error deleting task permanently:", result.error);
        return false;
      }
      return true;
    } catch (error) {
      this.host.log.error("Error deleting task permanently:", error);
      return false;
    }
  }

  /**
   * An upload that began before the task was completed has written its row:
   * the completion now has a row to delete (at once if it is committed, else
   * when its undo time ends), so no sync brings the task back.
   */
  noteRowWritten(taskId: string, at: number): void {
    const host = this.host;
    const synced = (task: Task): Task => (isSynced(task) ? task : { ...task, lastSyncedAt: at });
    if (this.waitingCompletion?.id === taskId) {
      this.waitingCompletion = synced(this.waitingCompletion);
      const pending = host.state().pendingCompletion;
      if (pending?.task.id === taskId) host.update({ pendingCompletion: { task: synced(pending.task) } });
      const entries = this.readStoredCompletions();
      if (entries.some((entry) => entry.task.id === taskId)) {
        this.writeStoredCompletions(entries.map((entry) => (entry.task.id === taskId ? { ...entry, task: synced(entry.task) } : entry)));
      }
      return;
    }
    if (this.committedUnsynced.delete(taskId)) void this.writeCompletion({ id: taskId, lastSyncedAt: at } as Task, host.syncCode());
  }

  undoCompletion(): void {
    const host = this.host;
    const pending = host.state().pendingCompletion;
    if (!pending) return;
    host.touch();
    if (this.completionMarker !== pending.task.id) {
      // Its time is up already; the completion stands.
      host.update({ pendingCompletion: null });
      return;
    }
    if (this.completionTimer !== null) clearTimeout(this.completionTimer);
    this.completionTimer = null;
    this.completionMarker = null;
    this.waitingCompletion = null;
    this.dropStoredCompletion(pending.task.id);
    host.track("task_restored");
    host.recentlyDeletedIds.delete(pending.task.id);
    // The row was never marked deleted while the completion waited, so nothing is written.
    const restored: Task = { ...pending.task, isDirty: true, updatedAt: host.now() };
    const next = sortForRestore([...host.state().tasks.filter((task) => task.id !== restored.id), restored]);
    host.update({ pendingCompletion: null });
    host.setTasks(next);
    host.saveDirty();
    host.saveTasks();
  }

  /** Completions whose row write failed earlier, retried in turn; stops when the code changes under them. */
  async retryOwedDeletions(): Promise<void> {
    const host = this.host;
    const code = host.syncCode();
    const deletions = readPendingDeletions(host.storage, host.log, code);
    for (const [id, time] of Object.entries(deletions)) {
      // A code change while these ran: the rest belong to the old code and are not sent.
      if (host.syncCode() !== code) break;
      const task = { id } as Task;
      host.pendingOperationIds.add(id);
      const ok = await this.commitTaskDeletion(task, time);
      host.pendingOperationIds.delete(id);
      if (!ok || host.syncCode() !== code) continue;
      writeOwedWrite(host.storage, PENDING_DELETIONS_KEY, id, null, code, host.log);
      recordDeletedTask(host.storage, id, host.now(), host.log);
      setTimeout(() => host.recentlyDeletedIds.delete(id), FORGET_SYNCED_MS);
    }
  }

  hasOwedDeletions(): boolean {
    return Object.keys(readPendingDeletions(this.host.storage, this.host.log, this.host.syncCode())).length > 0;
  }
}
