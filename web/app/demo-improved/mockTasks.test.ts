import { describe, expect, it } from "vitest";
import { addTask, duplicateTask, moveTask, SAMPLE_TASKS, shownOrder, togglePin } from "./mockTasks";

const texts = (tasks: typeof SAMPLE_TASKS) => shownOrder(tasks).map((t) => t.text);

describe("task mock", () => {
  it("shows the pinned sample first", () => {
    expect(texts(SAMPLE_TASKS)[0]).toBe("Call dentist for appointment");
  });

  it("adds under the pinned ones and ignores a blank text", () => {
    expect(addTask(SAMPLE_TASKS, "   ")).toBe(SAMPLE_TASKS);
    expect(texts(addTask(SAMPLE_TASKS, " New one "))).toEqual([
      "Call dentist for appointment",
      "New one",
      "Buy groceries for the week",
      "Finish quarterly report",
      "Review pull requests",
    ]);
  });

  it("duplicates at the end, unpinned, with a new id", () => {
    const out = duplicateTask(SAMPLE_TASKS, "t2");
    const shown = shownOrder(out);
    expect(shown.at(-1)).toMatchObject({ text: "Call dentist for appointment (copy)", isPinned: false });
    expect(new Set(out.map((t) => t.id)).size).toBe(5);
  });

  it.each([
    ["an unpinned task dropped on the pinned one stays below it", "t4", "t2", ["t2", "t4", "t1", "t3"]],
    ["the pinned task dropped among unpinned ones stays on top", "t2", "t4", ["t2", "t1", "t3", "t4"]],
    ["unpinned tasks reorder among themselves", "t1", "t3", ["t2", "t3", "t1", "t4"]],
  ])("%s", (_name, active, over, ids) => {
    expect(shownOrder(moveTask(SAMPLE_TASKS, active, over)).map((t) => t.id)).toEqual(ids);
  });

  it("pinning moves a task to the top group", () => {
    expect(shownOrder(togglePin(SAMPLE_TASKS, "t4")).map((t) => t.id)).toEqual(["t2", "t4", "t1", "t3"]);
  });
});
