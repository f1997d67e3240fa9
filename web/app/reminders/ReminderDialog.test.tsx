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
  const view = (more: Partial<React.ComponentProps<typeof ReminderDialog>>) => (
    <ReminderDialog open taskId="task_1" taskText="Call the bank" now={() => NOW} {...handlers} {...props} {...more} />
  );
  const { rerender } = render(view({}));
  return { ...handlers, rerender: (more: Partial<React.ComponentProps<typeof ReminderDialog>>) => rerender(view(more)) };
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

  it("an open Edit Reminder keeps what the user typed when merges hand in new copies of the reminder", () => {
    const h = open({ existingReminder: existing });
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "2026-05-22" } });
    fireEvent.change(screen.getByLabelText("Time"), { target: { value: "0854" } });
    fireEvent.change(screen.getByLabelText("Custom message (optional, max 50 chars)"), { target: { value: "Bring the card" } });
    // A focus merge, then a realtime row: each a new object, one with another time.
    h.rerender({ existingReminder: { ...existing } });
    h.rerender({ existingReminder: { ...existing, fireDate: new Date(2026, 4, 23, 7, 0).toISOString(), modifiedAt: NOW.toISOString() } });
    expect(screen.getByLabelText("Date")).toHaveValue("2026-05-22");
    expect(screen.getByLabelText("Time")).toHaveValue("0854");
    expect(screen.getByLabelText("Custom message (optional, max 50 chars)")).toHaveValue("Bring the card");
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    expect(h.onSave).toHaveBeenCalledWith(new Date(2026, 4, 22, 8, 54), { reminderText: "Bring the card", recurrence: { frequency: "weekly" } });
  });

  it("the form is filled again when the dialog is opened again or for another reminder", () => {
    const h = open({ existingReminder: existing });
    fireEvent.change(screen.getByLabelText("Custom message (optional, max 50 chars)"), { target: { value: "typed" } });
    h.rerender({ open: false, existingReminder: existing });
    h.rerender({ open: true, existingReminder: existing });
    expect(screen.getByLabelText("Custom message (optional, max 50 chars)")).toHaveValue("Ask about fees");
    const other: Reminder = { ...existing, id: "rem_2_b", taskClientId: "task_2", reminderText: "Other task", fireDate: new Date(2026, 4, 25, 18, 15).toISOString() };
    h.rerender({ taskId: "task_2", existingReminder: other });
    expect(screen.getByLabelText("Custom message (optional, max 50 chars)")).toHaveValue("Other task");
    expect(screen.getByLabelText("Time")).toHaveValue("18:15");
  });

  it.each([
    { typed: "0854", saved: [8, 54] },
    { typed: "854", saved: [8, 54] },
    { typed: "08:54", saved: [8, 54] },
    { typed: "2359", saved: [23, 59] },
  ])("a time typed as $typed is saved as that time", ({ typed, saved }) => {
    const h = open();
    fireEvent.click(screen.getByRole("button", { name: "Custom..." }));
    fireEvent.change(screen.getByLabelText("Time"), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "Set Reminder" }));
    expect(h.onSave).toHaveBeenCalledWith(new Date(2026, 4, 20, saved[0], saved[1]), undefined);
  });

  it.each(["2460", "8:5", "08:54pm", "abcd", "12345"])("a time that can't be read (%j) is refused with a message, nothing saved", (typed) => {
    const h = open();
    fireEvent.click(screen.getByRole("button", { name: "Custom..." }));
    fireEvent.change(screen.getByLabelText("Time"), { target: { value: typed } });
    fireEvent.click(screen.getByRole("button", { name: "Set Reminder" }));
    expect(h.onSave).not.toHaveBeenCalled();
    expect(screen.getByRole("alert")).toHaveTextContent("Enter the time as hours and minutes, for example 08:54 or 0854");
    expect(h.onOpenChange).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("Time"), { target: { value: "0930" } });
    expect(screen.queryByRole("alert")).toBeNull();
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
