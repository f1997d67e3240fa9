import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import * as React from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../shell/testing/fakeShell";
import { clearSyncCode, loadStoredSyncCode } from "../sync/syncCode";
import { TaskContent, TaskPageProvider } from "../tasks/TaskBoard";
import { TaskStore } from "../tasks/taskStore";
import { MemoryStorage, makeList, makeTask, quietLog } from "../tasks/testing";
import type { ReminderEngine } from "./engine";
import { FakeReminderDb, FakeShellReminders, silentLog } from "./testing";
import { useTaskReminders } from "./TaskReminders";
import { REMINDERS_KEY } from "./types";
import { createReminderEngine } from "./createEngine";

// Dialog renders are slow on a busy machine; this is no timing check.
vi.setConfig({ testTimeout: 30_000 });
afterEach(() => {
  cleanup();
  removeFakeShell();
  window.localStorage.clear();
  setSyncCode(null);
});

// The page's current code, as the sync side sets it (start-up load, a new or linked code, a disconnect).
function setSyncCode(code: string | null) {
  const storage = new MemoryStorage();
  if (code) {
    storage.setItem("syncCode", code);
    loadStoredSyncCode(storage);
  } else clearSyncCode(storage);
}

function Page({ engine }: { engine?: ReminderEngine }) {
  const reminders = useTaskReminders({ engine });
  return (
    <>
      <TaskContent reminderTaskIds={reminders.reminderTaskIds} onReminderClick={reminders.onReminderClick} />
      {reminders.dialog}
    </>
  );
}

function renderPage(engine?: ReminderEngine) {
  const storage = new MemoryStorage();
  storage.setItem("tasks", JSON.stringify([makeTask({ id: "task_1", text: "Call the bank" })]));
  storage.setItem("taskLists", JSON.stringify([makeList({ id: "L1", position: 0 })]));
  storage.setItem("groupByList", "false");
  const store = new TaskStore({ storage, log: quietLog() });
  render(
    <TaskPageProvider store={store}>
      <Page engine={engine} />
    </TaskPageProvider>,
  );
  return store;
}

describe("reminders on the task page", () => {
  it("inside the shell: set through the dialog, the row shows the mark and the shell has it; firing clears it", async () => {
    const held = new Map<string, unknown>();
    const shell = installFakeShell({
      schedule_reminder: (args: Record<string, unknown> | undefined) => {
        const input = args?.reminder as { id: string };
        held.set(input.id, input);
        return input.id;
      },
      get_pending_reminders: () => [...held.values()],
    });
    renderPage();
    fireEvent.click(await screen.findByRole("button", { name: "Set reminder" }, { timeout: 10_000 }));
    // The dialog's code loads on its first open.
    fireEvent.click(await screen.findByRole("button", { name: "In 10 minutes" }));
    await screen.findByRole("button", { name: "Edit reminder" }, { timeout: 10_000 });
    const stored = JSON.parse(window.localStorage.getItem(REMINDERS_KEY)!);
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ taskClientId: "task_1", taskText: "Call the bank" });
    const input = shell.calls.find((c) => c.cmd === "schedule_reminder")!.args!.reminder as Record<string, unknown>;
    expect(input).toMatchObject({ id: stored[0].id, task_client_id: "task_1", task_text: "Call the bank" });
    expect(input).not.toHaveProperty("recurrence");

    act(() => shell.fire("reminder-fired", { id: stored[0].id, recurrence: null }));
    await screen.findByRole("button", { name: "Set reminder" }, { timeout: 10_000 });
    await waitFor(() => expect(JSON.parse(window.localStorage.getItem(REMINDERS_KEY)!)).toEqual([]));
  });

  it("a task's completion, once its undo has passed, ends its reminder in the shell and the store", async () => {
    installFakeShell({});
    const shell = new FakeShellReminders();
    const store = renderPage(createReminderEngine({ db: null, shell, log: silentLog }));
    fireEvent.click(await screen.findByRole("button", { name: "Set reminder" }, { timeout: 10_000 }));
    // The dialog's code loads on its first open.
    fireEvent.click(await screen.findByRole("button", { name: "In 10 minutes" }));
    await waitFor(() => expect(shell.held.size).toBe(1));
    act(() => store.completeTask("task_1"));
    // While the undo is open the reminder stays.
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(shell.held.size).toBe(1);
    await waitFor(() => expect(shell.held.size).toBe(0), { timeout: 10_000 });
    expect(JSON.parse(window.localStorage.getItem(REMINDERS_KEY)!)).toEqual([]);
  });

  it("outside the shell the rows offer no reminder control and nothing is loaded", async () => {
    window.localStorage.setItem(REMINDERS_KEY, JSON.stringify([{ id: "rem_1_a", taskClientId: "task_1", fireDate: "2030-01-01T00:00:00.000Z" }]));
    renderPage();
    await screen.findByText("Call the bank");
    expect(screen.queryByRole("button", { name: /reminder/ })).toBeNull();
  });

  it.each([
    ["a code made or linked after the page started", null, "NEWC-ODE2-3456-789A"],
    ["a linked code in place of the old one", "OLDC-ODE2-3456-789A", "NEWC-ODE2-3456-789A"],
    ["a disconnect", "OLDC-ODE2-3456-789A", null],
  ] as const)("follow the sync code as it changes: %s", async (_, before, after) => {
    installFakeShell({});
    setSyncCode(before);
    const db = new FakeReminderDb();
    const shell = new FakeShellReminders();
    renderPage(createReminderEngine({ db, shell, log: silentLog }));
    await screen.findByRole("button", { name: "Set reminder" }, { timeout: 10_000 });
    await waitFor(() => expect(db.subscribedCodes()).toEqual(before ? [before] : []));

    act(() => setSyncCode(after));
    await waitFor(() => expect(db.subscribedCodes()).toEqual(after ? [after] : []));
    fireEvent.click(screen.getByRole("button", { name: "Set reminder" }));
    // The dialog's code loads on its first open.
    fireEvent.click(await screen.findByRole("button", { name: "In 10 minutes" }));
    await screen.findByRole("button", { name: "Edit reminder" }, { timeout: 10_000 });
    await waitFor(() => expect(shell.scheduled).toHaveLength(1));
    const id = shell.scheduled[0].id;
    if (after) await waitFor(() => expect(db.rows.get(id)?.syncCode).toBe(after));
    else expect(db.upsertCalls).toEqual([]);
    if (before) expect(db.active(before)).toEqual([]);
  });
});
