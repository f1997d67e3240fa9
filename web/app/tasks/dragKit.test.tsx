import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import * as React from "react";
import { TaskBoard } from "./TaskBoard";
import { TaskListManager } from "./TaskListManager";
import { TaskStore } from "./taskStore";
import { MemoryStorage, makeList, makeTask, quietLog } from "./testing";

// The drag code arrives when the test lets it, or fails to (a tab gone offline).
const arrival = vi.hoisted(() => {
  let release: () => void = () => {};
  const state = { failNext: false, gate: new Promise<void>((resolve) => (release = resolve)), release: () => release() };
  return state;
});
vi.mock("./dragParts", async (importOriginal) => {
  if (arrival.failNext) {
    arrival.failNext = false;
    throw new Error("network down");
  }
  await arrival.gate;
  return importOriginal();
});

afterEach(cleanup);

const handleOf = (id: string) => document.querySelector(`[data-task-id="${id}"] [data-drag-handle]`);

describe("rows before the drag code is in", () => {
  it("a failed load leaves the rows working; back online, it loads and the task rows and the list manager's rows drag", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    arrival.failNext = true;
    const storage = new MemoryStorage();
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "u", text: "plain one" })]));
    storage.setItem("taskLists", JSON.stringify([makeList({ id: "L1", name: "Home", position: 0 })]));
    storage.setItem("groupByList", "false");
    const store = new TaskStore({ storage, log: quietLog() });
    const lists = [makeList({ id: "a", name: "Home" }), makeList({ id: "b", name: "Work", position: 1 })];
    const recolored: string[] = [];
    render(
      <>
        <TaskBoard store={store} />
        <TaskListManager open onOpenChange={() => {}} lists={lists} onListsChange={(next) => recolored.push(next[1].color)} onDeleteList={() => {}} />
      </>,
    );
    await waitFor(() => expect(error).toHaveBeenCalledWith("[Tasks] The drag code could not be loaded:", expect.any(String)));
    // Past the list's first frames, without the drag code: no drag wiring, everything else works.
    await act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(handleOf("u")?.getAttribute("aria-roledescription")).toBeNull();
    fireEvent.mouseEnter(document.querySelector('[data-task-id="u"]') as Element);
    // (The open manager hides the board from the accessibility tree.)
    fireEvent.click(screen.getByRole("button", { name: "Pin task", hidden: true }));
    expect(store.tasks[0].isPinned).toBe(true);
    const workRow = () => document.querySelector('[data-list-row="b"]');
    expect(workRow()?.getAttribute("aria-roledescription")).toBeNull();
    fireEvent.click(workRow()!.querySelector('[aria-label="Click to change color"]')!);
    expect(recolored).toHaveLength(1);

    window.dispatchEvent(new Event("online"));
    await act(async () => {});
    expect(handleOf("u")?.getAttribute("aria-roledescription")).toBeNull();
    arrival.release();
    await waitFor(() => expect(handleOf("u")?.getAttribute("aria-roledescription")).toBe("sortable"));
    await waitFor(() => expect(workRow()?.getAttribute("aria-roledescription")).toBe("sortable"));
    error.mockRestore();
  });
});
