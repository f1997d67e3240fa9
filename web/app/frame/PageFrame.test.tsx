import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "@/app/shell/testing/fakeShell";
import { FrameSlot, useLogoClick } from "./frameSlots";
import { PageFrame } from "./PageFrame";

function renderFrame(onLogoClick = vi.fn()) {
  render(
    <PageFrame
      onLogoClick={onLogoClick}
      listSelector={<button type="button">All Tasks</button>}
      headerActions={<span data-testid="sync-indicator">Decrypting...</span>}
      helpTrigger={<button type="button">?</button>}
      overlays={<div role="dialog">overlay</div>}
    >
      <p>task area</p>
    </PageFrame>,
  );
  return {
    header: document.querySelector("header")!,
    footer: document.querySelector("footer")!,
    onLogoClick,
  };
}

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe("drag regions", () => {
  it.each([
    { name: "empty spot of the header", target: () => document.querySelector("header")!, drags: true },
    { name: "empty spot of the footer", target: () => document.querySelector("footer")!, drags: true },
    { name: "the logo", target: () => screen.getByTitle("Show All Tasks"), drags: false },
    { name: "the list selector", target: () => screen.getByText("All Tasks"), drags: false },
    { name: "a header indicator", target: () => screen.getByTestId("sync-indicator"), drags: false },
    { name: "the hide button's icon", target: () => screen.getByTitle("Minimize").firstElementChild!, drags: false },
    { name: "the footer link", target: () => screen.getByText("Norrivane Tasks"), drags: false },
    { name: "the help trigger", target: () => screen.getByText("?"), drags: false },
    { name: "the content area", target: () => screen.getByText("task area"), drags: false },
  ])("a press on $name drags: $drags", ({ target, drags }) => {
    const shell = installFakeShell();
    renderFrame();
    fireEvent.mouseDown(target(), { button: 0 });
    expect(shell.commands()).toEqual(drags ? ["plugin:window|start_dragging"] : []);
  });

  it("ignores other mouse buttons", () => {
    const shell = installFakeShell();
    const { header } = renderFrame();
    fireEvent.mouseDown(header, { button: 2 });
    expect(shell.calls).toEqual([]);
  });

  it("does nothing in an ordinary browser", () => {
    const { header } = renderFrame();
    expect(() => fireEvent.mouseDown(header, { button: 0 })).not.toThrow();
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe("frame", () => {
  it("logo shows all tasks; the hide button hides the window", () => {
    const shell = installFakeShell();
    const { onLogoClick } = renderFrame();
    fireEvent.click(screen.getByTitle("Show All Tasks"));
    fireEvent.click(screen.getByTitle("Minimize"));
    expect(onLogoClick).toHaveBeenCalledOnce();
    expect(shell.commands()).toEqual(["plugin:window|hide"]);
  });

  it("footer link opens the product site in a new window; overlays come after the column", () => {
    renderFrame();
    const link = screen.getByText("Norrivane Tasks").closest("a")!;
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("href")).toMatch(/^https?:\/\//);
    const column = document.querySelector("header")!.parentElement!;
    expect(column.nextElementSibling?.getAttribute("role")).toBe("dialog");
  });

  it("logo is the 22 px black square with a white Q7", () => {
    renderFrame();
    const logo = screen.getByTitle("Show All Tasks");
    expect(logo.textContent).toBe("Q7");
    expect(logo.style.width).toBe("22px");
    expect(logo.style.height).toBe("22px");
    expect(logo.style.borderRadius).toBe("4px");
    expect(logo.style.fontFamily).toContain("Consolas");
  });
});

describe("slots filled from the content area", () => {
  function TaskUi({ onShowAll }: { onShowAll: () => void }) {
    useLogoClick(onShowAll);
    return (
      <>
        <p>tasks</p>
        <FrameSlot name="listSelector">
          <span>Work list</span>
        </FrameSlot>
        <FrameSlot name="headerActions">
          <span>Settings</span>
        </FrameSlot>
        <FrameSlot name="helpTrigger">
          <span>Help</span>
        </FrameSlot>
      </>
    );
  }

  it("portals into header and footer, keeps them out of dragging and takes the logo click", () => {
    const shell = installFakeShell();
    const onShowAll = vi.fn();
    render(
      <PageFrame>
        <TaskUi onShowAll={onShowAll} />
      </PageFrame>,
    );
    const header = document.querySelector("header")!;
    expect(header.contains(screen.getByText("Work list"))).toBe(true);
    expect(header.contains(screen.getByText("Settings"))).toBe(true);
    expect(document.querySelector("footer")!.contains(screen.getByText("Help"))).toBe(true);
    for (const text of ["Work list", "Settings", "Help"]) fireEvent.mouseDown(screen.getByText(text), { button: 0 });
    expect(shell.calls).toEqual([]);
    fireEvent.click(screen.getByTitle("Show All Tasks"));
    expect(onShowAll).toHaveBeenCalledOnce();
  });
});
