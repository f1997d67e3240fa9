import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import * as React from "react";
import { TaskListManager } from "./TaskListManager";
import { makeList } from "./testing";
import type { TaskList } from "./types";

afterEach(cleanup);

function Harness({ initial, onDelete }: { initial: TaskList[]; onDelete: (id: string) => void }) {
  const [lists, setLists] = React.useState(initial);
  const [open, setOpen] = React.useState(true);
  return (
    <>
      <span data-testid="names">{lists.map((l) => `${l.name}@${l.position}`).join(",")}</span>
      <span data-testid="open">{String(open)}</span>
      <button type="button" onClick={() => setOpen((value) => !value)}>
        toggle manager
      </button>
      <TaskListManager open={open} onOpenChange={setOpen} lists={lists} onListsChange={setLists} onDeleteList={onDelete} />
    </>
  );
}

describe("list manager dialog", () => {
  it("creates a list with Enter; Escape closes only the create row", () => {
    render(<Harness initial={[makeList({ id: "a", name: "Home" })]} onDelete={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Add List" }));
    const input = screen.getByPlaceholderText("List name...");
    fireEvent.change(input, { target: { value: "draft" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.getByTestId("open").textContent).toBe("true");
    expect(screen.queryByPlaceholderText("List name...")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Add List" }));
    expect((screen.getByPlaceholderText("List name...") as HTMLInputElement).value).toBe("");
    fireEvent.change(screen.getByPlaceholderText("List name..."), { target: { value: " Trips " } });
    fireEvent.keyDown(screen.getByPlaceholderText("List name..."), { key: "Enter" });
    expect(screen.getByTestId("names").textContent).toBe("Home@0,Trips@1");
  });

  it("forgets a half-typed new list once closed", () => {
    render(<Harness initial={[makeList({ id: "a", name: "Home" })]} onDelete={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Add List" }));
    fireEvent.change(screen.getByPlaceholderText("List name..."), { target: { value: "half" } });
    fireEvent.click(screen.getByRole("button", { name: "toggle manager", hidden: true }));
    fireEvent.click(screen.getByRole("button", { name: "toggle manager", hidden: true }));
    fireEvent.click(screen.getByRole("button", { name: "Add List" }));
    expect((screen.getByPlaceholderText("List name...") as HTMLInputElement).value).toBe("");
  });

  it("guards the default list and deletes others after confirmation", () => {
    const onDelete = vi.fn();
    render(
      <Harness
        initial={[makeList({ id: "a", name: "Home", position: 0 }), makeList({ id: "b", name: "Work", position: 1 })]}
        onDelete={onDelete}
      />,
    );
    const [first, second] = screen.getAllByRole("button", { name: "Delete list" });
    expect(first).toBeDisabled();
    expect(screen.getAllByText("Default")).toHaveLength(1);
    fireEvent.click(second);
    const confirm = screen.getByRole("alertdialog");
    expect(within(confirm).getByText("Delete List?")).toBeInTheDocument();
    expect(confirm.textContent).toContain('Are you sure you want to delete "Work"?');
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete List" }));
    expect(onDelete).toHaveBeenCalledWith("b");
  });

  it("renames and recolours in edit mode", () => {
    render(<Harness initial={[makeList({ id: "a", name: "Home", color: "#6366F1" })]} onDelete={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Rename list" }));
    fireEvent.click(screen.getByRole("button", { name: "Click to change color" }));
    expect(screen.getByRole("button", { name: "Click to change color" }).getAttribute("data-color")).toBe("#114B5F");
    fireEvent.change(screen.getByRole("textbox", { name: "List name" }), { target: { value: "   " } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "List name" }), { key: "Enter" });
    expect(screen.getByRole("textbox", { name: "List name" })).toBeInTheDocument();
    fireEvent.change(screen.getByRole("textbox", { name: "List name" }), { target: { value: "House" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "List name" }), { key: "Enter" });
    expect(screen.getByTestId("names").textContent).toBe("House@0");
  });
});
