import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ReminderDialog } from "./ReminderDialog";
import type { Reminder } from "./types";

const NOW = new Date(2026, 4, 20, 14, 10, 30);
// Dialog renders are slow on a busy machine; this is no timing check.
vi.setConfig({ testTimeout: 30_000 });
afterEach(cleanup);

function open(props: Partial<React.ComponentProps<typeof ReminderDialog>> = {}) {
  const handlers = { onSave: vi.fn(), onCancel: vi.fn(), onDelete: vi.fn(), onOpenChange: vi.fn() };
  render(<ReminderDialog open taskId="task_1" taskText="Call the bank" now={() => NOW} {...handlers} {...props} />);
  return handlers;
}

const existing: Reminder = {
  id: "rem_1_a",
  taskClientId: "task_1",
  taskText: "Call the bank",
  reminderText: "Ask about fees",
  fireDate: new Date(2026, 4, 21, 0, 30).toISOString(),
  recurrence: { frequency: "weekly" },
  createdAt: NOW.toISOString(),
};

describe("ReminderDialog", () => {
  it("a quick option saves at once, without message or repeat, and closes", () => {
    const h = open();
    fireEvent.click(screen.getByRole("button", { name: "In 30 minutes" }));
    expect(h.onSave).toHaveBeenCalledWith(new Date(NOW.getTime() + 30 * 60_000));
    expect(h.onSave.mock.calls[0]).toHaveLength(1);
    expect(h.onOpenChange).toHaveBeenCalledWith(false);
  });

  it("Custom... shows the form with now + 1 hour; the message is trimmed and cut to 50 characters", () => {
    const h = open();
    fireEvent.click(screen.getByRole("button", { name: "Custom..." }));
    expect(screen.getByLabelText("Date")).toHaveValue("2026-05-20");
    expect(screen.getByLabelText("Time")).toHaveValue("15:10");
    const sixty = "x".repeat(45) + "y".repeat(15);
    fireEvent.change(screen.getByLabelText("Custom message (optional, max 50 chars)"), { target: { value: `   ${sixty}` } });
    fireEvent.click(screen.getByRole("button", { name: "Set Reminder" }));
    expect(h.onSave).toHaveBeenCalledWith(new Date(2026, 4, 20, 15, 10), { reminderText: sixty.slice(0, 50) });
  });

  it("a blank message and no repeat save nothing but the time; an incomplete form saves nothing", () => {
    const h = open();
    fireEvent.click(screen.getByRole("button", { name: "Custom..." }));
    fireEvent.change(screen.getByLabelText("Custom message (optional, max 50 chars)"), { target: { value: "    " } });
    fireEvent.change(screen.getByLabelText("Time"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Set Reminder" }));
    expect(h.onSave).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("Time"), { target: { value: "08:05" } });
    fireEvent.click(screen.getByRole("button", { name: "Set Reminder" }));
    expect(h.onSave).toHaveBeenCalledWith(new Date(2026, 4, 20, 8, 5), undefined);
  });

  it("an existing reminder opens as the form with its local date, summary and repeat; Update keeps the repeat", () => {
    const h = open({ existingReminder: existing });
    expect(screen.getByText("Edit Reminder")).toBeInTheDocument();
    expect(screen.getByLabelText("Date")).toHaveValue("2026-05-21");
    expect(screen.getByLabelText("Time")).toHaveValue("00:30");
    expect(screen.getByText(/^Tomorrow at /)).toBeInTheDocument();
    expect(screen.getByText("Repeats: weekly")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    expect(h.onSave).toHaveBeenCalledWith(new Date(2026, 4, 21, 0, 30), {
      reminderText: "Ask about fees",
      recurrence: { frequency: "weekly" },
    });
  });

  it("Delete is offered only for an existing reminder", () => {
    const h = open({ existingReminder: existing });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(h.onDelete).toHaveBeenCalledTimes(1);
    expect(h.onOpenChange).toHaveBeenCalledWith(false);
  });

  it("a new reminder shows the six quick options and no Delete", () => {
    open();
    expect(screen.getByText("Set Reminder")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    for (const label of ["In 10 minutes", "In 30 minutes", "In 1 hour", "In 3 hours", "Tomorrow 9 AM", "Custom..."]) {
      expect(screen.getByRole("button", { name: label })).toBeInTheDocument();
    }
  });
});
