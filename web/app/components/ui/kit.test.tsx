import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import * as React from "react";
import { cn } from "./cn";
import { Button } from "./button";
import { Checkbox } from "./checkbox";
import { Input } from "./input";
import { Dialog, DialogContent, DialogTitle } from "./dialog";

afterEach(cleanup);

describe("cn", () => {
  it.each([
    [["h-9", "h-8"], "h-8"],
    [["px-2", false, null, undefined, "px-4"], "px-4"],
    [["a", ["b", { c: true, d: false }]], "a b c"],
    [["text-red-500", "text-sm"], "text-red-500 text-sm"],
  ])("%j gives %s", (input, expected) => {
    expect(cn(...(input as Parameters<typeof cn>))).toBe(expected);
  });
});

describe("kit components", () => {
  it("lets the caller's class win on Button but only appends on Input", () => {
    const ref = React.createRef<HTMLButtonElement>();
    render(
      <>
        <Button ref={ref} className="h-8" data-extra="1">
          Go
        </Button>
        <Input className="h-8" aria-label="field" />
      </>,
    );
    const button = screen.getByRole("button", { name: "Go" });
    expect(ref.current).toBe(button);
    expect(button.className).toContain("h-8");
    expect(button.className).not.toContain("h-[2.25rem]");
    expect(button.getAttribute("data-extra")).toBe("1");
    const input = screen.getByLabelText("field");
    expect(input.className).toContain("h-[2.25rem]");
    expect(input.className.endsWith(" h-8")).toBe(true);
  });

  it("DialogContent has a close button unless hidden", () => {
    const { rerender } = render(
      <Dialog open>
        <DialogContent>
          <DialogTitle>T</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.getByText("Close")).toBeInTheDocument();
    rerender(
      <Dialog open>
        <DialogContent hideCloseButton>
          <DialogTitle>T</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    expect(screen.queryByText("Close")).toBeNull();
  });
});

describe("checkbox", () => {
  const changes: boolean[] = [];
  afterEach(() => {
    changes.length = 0;
  });
  const box = () => screen.getByRole("checkbox", { name: "done" });
  const state = () => ({ checked: box().getAttribute("aria-checked"), state: box().getAttribute("data-state"), mark: box().querySelector("svg") !== null });

  it.each([
    ["held unchecked by its owner", { checked: false }, [true], { checked: "false", state: "unchecked", mark: false }],
    ["held checked by its owner", { checked: true }, [false], { checked: "true", state: "checked", mark: true }],
    ["on its own", {}, [true], { checked: "true", state: "checked", mark: true }],
    ["disabled", { disabled: true }, [], { checked: "false", state: "unchecked", mark: false }],
    ["whose click the caller cancels", { onClick: (event: React.MouseEvent) => event.preventDefault() }, [], { checked: "false", state: "unchecked", mark: false }],
  ])("a click on a box %s", (_name, props, reported, after) => {
    render(<Checkbox aria-label="done" onCheckedChange={(value) => changes.push(value)} {...props} />);
    fireEvent.click(box());
    expect(changes).toEqual(reported);
    expect(state()).toEqual(after);
  });

  it("takes no Enter (only Space toggles a check box)", () => {
    render(<Checkbox aria-label="done" />);
    expect(fireEvent.keyDown(box(), { key: "Enter" })).toBe(false);
    expect(fireEvent.keyDown(box(), { key: " " })).toBe(true);
  });
});
