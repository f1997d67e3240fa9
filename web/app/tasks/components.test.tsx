import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import * as React from "react";
import { preloadDialogs } from "@/app/components/loadedOnFirstOpen";
import { loadDragKit } from "./dragKit";
import { QuickAdd } from "./QuickAdd";
import { TaskBoard } from "./TaskBoard";
import { TaskInput } from "./TaskInput";
import { TaskStore } from "./taskStore";
import { MemoryStorage, makeList, makeTask, quietLog } from "./testing";
import { UndoToast, completionMessage } from "./UndoToast";
import type { Task } from "./types";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function boardWith(tasks: Task[]) {
  const storage = new MemoryStorage();
  storage.setItem("tasks", JSON.stringify(tasks));
  storage.setItem("taskLists", JSON.stringify([makeList({ id: "L1", name: "Home", position: 0 })]));
  storage.setItem("groupByList", "false");
  const store = new TaskStore({ storage, log: quietLog() });
  const opened: string[] = [];
  render(<TaskBoard store={store} openLink={(url) => opened.push(url)} />);
  return { store, storage, opened };
}

describe("undo toast", () => {
  it("shows the first 30 characters of the text", () => {
    expect(completionMessage("a".repeat(31))).toBe(`"${"a".repeat(30)}..." completed`);
    expect(completionMessage("short")).toBe('"short" completed');
  });

  it("calls undo at once, so a click just before the deadline always restores", () => {
    const { store } = boardWith([makeTask({ id: "a", text: "wash the car" })]);
    fireEvent.click(screen.getByRole("checkbox", { name: "Complete task: wash the car" }));
    expect(screen.queryByText("wash the car")).toBeNull();
    expect(screen.getByText('"wash the car" completed')).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(4800));
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    act(() => void vi.advanceTimersByTime(1000));
    expect(store.tasks.map((t) => t.id)).toEqual(["a"]);
    expect(screen.getByText("wash the car")).toBeInTheDocument();
    expect(screen.queryByText("Undo")).toBeNull();
  });

  it("a completion made while the last toast slides away gets its own toast and undo", () => {
    const { store } = boardWith([
      makeTask({ id: "a", text: "first", sort_order: 0 }),
      makeTask({ id: "b", text: "second", sort_order: 1 }),
    ]);
    const toast = () => document.querySelector("[data-undo-toast]") as HTMLElement | null;
    fireEvent.click(screen.getAllByRole("checkbox", { name: /^Complete task: / })[0]);
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.click(screen.getByRole("checkbox", { name: /^Complete task: / }));
    act(() => void vi.advanceTimersByTime(400));
    expect(screen.getByText('"second" completed')).toBeInTheDocument();
    expect(toast()?.style.opacity).toBe("1");
    fireEvent.click(screen.getByRole("button", { name: "Undo" }));
    expect(store.tasks.map((t) => t.id)).toEqual(["b"]);
  });

  it("a second completion 3 s after the first shows its text for the remaining 2 s only", () => {
    const { store } = boardWith([
      makeTask({ id: "a", text: "first", sort_order: 0 }),
      makeTask({ id: "b", text: "second", sort_order: 1 }),
      makeTask({ id: "c", text: "stays", sort_order: 2 }),
    ]);
    const toast = () => document.querySelector("[data-undo-toast]") as HTMLElement | null;
    fireEvent.click(screen.getByRole("checkbox", { name: "Complete task: first" }));
    act(() => void vi.advanceTimersByTime(3000));
    fireEvent.click(screen.getByRole("checkbox", { name: "Complete task: second" }));
    expect(screen.getByText('"second" completed')).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(1800));
    expect(toast()?.style.opacity).toBe("1");
    act(() => void vi.advanceTimersByTime(600));
    expect(toast()).toBeNull();
    // The toast is gone; the second completion still waits out its own time, then stands.
    act(() => void vi.advanceTimersByTime(3000));
    expect(store.tasks.map((t) => t.id)).toEqual(["c"]);
  });

  it("dismisses 300 ms after the countdown ends and keeps the countdown on a new message", () => {
    const onDismiss = vi.fn();
    const { rerender } = render(<UndoToast message="one" onUndo={() => {}} onDismiss={onDismiss} duration={1000} />);
    act(() => void vi.advanceTimersByTime(600));
    rerender(<UndoToast message="two" onUndo={() => {}} onDismiss={onDismiss} duration={1000} />);
    expect(screen.getByText("two")).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(500));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(300));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});

describe("task entry", () => {
  // The quick add sheet's behaviour, with its code in (it loads at its first open).
  beforeAll(() => preloadDialogs());
  it("keeps the text when the add is refused and ignores blanks", async () => {
    const onAdd = vi.fn(async () => false);
    render(<TaskInput onAddTask={onAdd} autoFocus={false} />);
    const input = screen.getByPlaceholderText("Add a task...") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onAdd).not.toHaveBeenCalled();
    expect(input.value).toBe("   ");
    fireEvent.change(input, { target: { value: " buy milk " } });
    fireEvent.click(screen.getByRole("button", { name: "Task will be unpinned" }));
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onAdd).toHaveBeenCalledWith("buy milk", true);
    await act(async () => {});
    expect(input.value).toBe("buy milk");
    expect(screen.getByRole("button", { name: "Task will be pinned" })).toBeInTheDocument();
  });

  it("quick add opens again with the text and pin of a refused add", async () => {
    const onAdd = vi.fn(async () => false);
    render(<QuickAdd onAddTask={onAdd} currentList={null} lists={[]} onListSelect={() => {}} selectedListId={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Add new task" }));
    fireEvent.change(screen.getByPlaceholderText("Add to Personal"), { target: { value: "keep me" } });
    fireEvent.click(screen.getByRole("button", { name: "Task will be unpinned" }));
    fireEvent.click(screen.getByRole("button", { name: "Add Task" }));
    await act(async () => {});
    expect(onAdd).toHaveBeenCalledWith("keep me", true);
    expect((screen.getByPlaceholderText("Add to Personal") as HTMLInputElement).value).toBe("keep me");
    expect(screen.getByRole("button", { name: "Task will be pinned" })).toBeInTheDocument();
  });

  it("quick add names the list at the lowest position when none is selected", () => {
    const lists = [
      makeList({ id: "L1", name: "Home", position: 1, is_default: true }),
      makeList({ id: "L2", name: "Work", position: 0 }),
    ];
    render(<QuickAdd onAddTask={() => {}} currentList={null} lists={lists} onListSelect={() => {}} selectedListId={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Add new task" }));
    expect(screen.getByPlaceholderText("Add to Work")).toBeInTheDocument();
  });

  it("quick add: its own pin, Escape discards, no lists shows Personal", () => {
    const onAdd = vi.fn();
    render(<QuickAdd onAddTask={onAdd} currentList={null} lists={[]} onListSelect={() => {}} selectedListId={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Add new task" }));
    const field = screen.getByPlaceholderText("Add to Personal") as HTMLInputElement;
    expect(screen.queryByText("Add to:")).toBeNull();
    expect(screen.getByRole("button", { name: "Add Task" })).toBeDisabled();
    fireEvent.change(field, { target: { value: "draft" } });
    // The sheet takes the Esc (its default cancelled), so the window's own Esc handling leaves the window alone.
    expect(fireEvent.keyDown(field, { key: "Escape" })).toBe(false);
    expect(fireEvent.keyDown(document.body, { key: "Escape" })).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Add new task" }));
    expect((screen.getByPlaceholderText("Add to Personal") as HTMLInputElement).value).toBe("");
    fireEvent.change(screen.getByPlaceholderText("Add to Personal"), { target: { value: "real" } });
    fireEvent.click(screen.getByRole("button", { name: "Task will be unpinned" }));
    fireEvent.click(screen.getByRole("button", { name: "Add Task" }));
    expect(onAdd).toHaveBeenCalledWith("real", true);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("task rows", () => {
  it("render hostile and huge texts as plain text", () => {
    const hostile = [
      '<img src=x onerror="window.__pwned=1">',
      "<script>window.__pwned=2</script>",
      "bell\u0007 nul\u0000 esc\u001b",
      "مرحبا بالعالم",
      "z".repeat(100_000),
    ];
    boardWith(hostile.map((text, index) => makeTask({ id: `t${index}`, text, sort_order: index })));
    const texts = Array.from(document.querySelectorAll("[data-task-text]")).map((node) => node.textContent);
    expect(texts).toEqual(hostile);
    expect(document.querySelector("img")).toBeNull();
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
    expect(document.querySelector("[data-task-text]")?.getAttribute("dir")).toBe("auto");
  });

  it("hands a link's target to the injected opener", () => {
    const { opened } = boardWith([makeTask({ id: "a", text: "read example.org/page today" })]);
    fireEvent.click(screen.getByRole("link", { name: /example\.org\/page/ }));
    expect(opened).toEqual(["https://example.org/page"]);
  });

  it("edits on double click, saves on Enter, cancels on Escape", async () => {
    const { store } = boardWith([makeTask({ id: "a", text: "old" })]);
    fireEvent.doubleClick(screen.getByText("old"));
    const editor = screen.getByRole("textbox", { name: "Edit task" });
    fireEvent.change(editor, { target: { value: "new" } });
    fireEvent.keyDown(editor, { key: "Enter" });
    await act(async () => {});
    expect(store.tasks[0].text).toBe("new");
    fireEvent.doubleClick(screen.getByText("new"));
    fireEvent.change(screen.getByRole("textbox", { name: "Edit task" }), { target: { value: "nope" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Edit task" }), { key: "Escape" });
    expect(store.tasks[0].text).toBe("new");
    expect(screen.queryByRole("textbox", { name: "Edit task" })).toBeNull();
  });

  it("shows the zones with their labels, or the empty line", () => {
    boardWith([makeTask({ id: "p", isPinned: true, pinOrder: 1 }), makeTask({ id: "u" })]);
    expect(screen.getByText("Pinned Tasks (1)")).toBeInTheDocument();
    expect(screen.getByText("Tasks")).toBeInTheDocument();
    cleanup();
    boardWith([]);
    expect(screen.getByText("No tasks yet")).toBeInTheDocument();
  });
});

describe("the list's first frame", () => {
  // With the drag code in already: the first frame still draws the rows without it.
  beforeAll(() => loadDragKit());
  const handleOf = (id: string) => document.querySelector(`[data-task-id="${id}"] [data-drag-handle]`);
  const frames = () => act(async () => vi.advanceTimersByTime(500));

  it("draws the rows without the drag wiring or the buttons not shown yet; both follow a frame later", async () => {
    boardWith([makeTask({ id: "p", text: "pinned one", isPinned: true, pinOrder: 1 }), makeTask({ id: "u", text: "plain one" })]);
    expect(handleOf("u")?.getAttribute("aria-roledescription")).toBeNull();
    // A pin shown (the pinned row's) is drawn; an unpinned row's hidden one keeps only its room.
    expect(screen.getByRole("button", { name: "Unpin task" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Pin task" })).toBeNull();
    expect(screen.getByRole("checkbox", { name: "Complete task: plain one" })).toBeInTheDocument();
    await frames();
    expect(handleOf("u")?.getAttribute("aria-roledescription")).toBe("sortable");
    expect(screen.getByRole("button", { name: "Pin task" })).toBeInTheDocument();
    expect(screen.getAllByText(/one$/).map((node) => node.textContent)).toEqual(["pinned one", "plain one"]);
  });

  it("shows a hovered row's buttons at once, and they work", () => {
    const { store } = boardWith([makeTask({ id: "u", text: "plain one" })]);
    fireEvent.mouseEnter(document.querySelector('[data-task-id="u"]') as Element);
    fireEvent.click(screen.getByRole("button", { name: "Pin task" }));
    expect(store.tasks[0].isPinned).toBe(true);
  });
});

describe("deferred saves on the page", () => {
  it.each(["pagehide", "beforeunload", "visibilitychange"])("a waiting save is written on %s", async (event) => {
    const storage = new MemoryStorage();
    storage.setItem("taskLists", JSON.stringify([makeList({ id: "L1", name: "Home", position: 0 })]));
    // A frame that never comes: only the page's own flush writes.
    const store = new TaskStore({ storage, log: quietLog(), scheduleSave: () => {} });
    render(<TaskBoard store={store} />);
    const input = screen.getByPlaceholderText("Add a task...");
    fireEvent.change(input, { target: { value: "written before leaving" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await act(async () => {});
    expect(screen.getByText("written before leaving")).toBeInTheDocument();
    expect(storage.getItem("tasks")).toBeNull();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    if (event === "visibilitychange") document.dispatchEvent(new Event(event));
    else window.dispatchEvent(new Event(event));
    visibility.mockRestore();
    expect((storage.json("tasks") as Task[]).map((task) => task.text)).toEqual(["written before leaving"]);
  });
});

describe("empty task area", () => {
  const labels = () => Array.from(document.querySelectorAll(".task-group-label")).map((node) => node.textContent);
  const render_ = (entries: Record<string, string>) => {
    const storage = new MemoryStorage();
    for (const [key, value] of Object.entries(entries)) storage.setItem(key, value);
    render(<TaskBoard store={new TaskStore({ storage, log: quietLog() })} />);
  };

  it("grouped with empty lists shown: a first start shows every default list with its count 0 and its drop box", () => {
    render_({ groupByList: "true", showEmptyLists: "true" });
    expect(labels()).toEqual(["Personal (0)", "Work (0)", "Shopping (0)"]);
    expect(screen.getAllByText("Drop tasks here")).toHaveLength(3);
    expect(screen.queryByText("No tasks yet")).toBeNull();
  });

  it.each([
    ["grouped, empty lists hidden, no tasks", { groupByList: "true", showEmptyLists: "false" }],
    [
      "grouped, every task in no group",
      {
        groupByList: "true",
        showEmptyLists: "false",
        taskLists: JSON.stringify([makeList({ id: "L1", name: "Home", position: 0 })]),
        tasks: JSON.stringify([makeTask({ id: "a", text: "list gone", list_id: "gone" }), makeTask({ id: "b", text: "no list", list_id: null })]),
      },
    ],
  ])("%s: the area stays empty", (_name, entries) => {
    render_(entries);
    const area = document.querySelector("[data-task-area]");
    expect(area?.textContent).toBe("");
    expect(screen.queryByText("No tasks yet")).toBeNull();
    expect(screen.queryByText("Drop tasks here")).toBeNull();
  });

  it("zones without tasks: the one line, nothing added", () => {
    render_({ groupByList: "false" });
    expect(document.querySelector("[data-task-area]")?.textContent).toBe("No tasks yet");
  });

  it("keeps an empty list's drop box beside lists that have tasks", () => {
    const storage = new MemoryStorage();
    storage.setItem("taskLists", JSON.stringify([makeList({ id: "L1", name: "Home", position: 0 }), makeList({ id: "L2", name: "Work", position: 1 })]));
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "a", list_id: "L1" })]));
    render(<TaskBoard store={new TaskStore({ storage, log: quietLog() })} />);
    expect(screen.getAllByText("Drop tasks here")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Work (0)" })).toBeInTheDocument();
    expect(screen.queryByText("No tasks yet")).toBeNull();
  });
});
