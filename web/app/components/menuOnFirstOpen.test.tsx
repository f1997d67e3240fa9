import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as React from "react";
import { menuOnFirstOpen, type MenuOpening, type MenuPress, type MenuTrigger } from "./menuOnFirstOpen";
import { preloadDialogs } from "./loadedOnFirstOpen";

afterEach(cleanup);

type Props = { trigger: MenuTrigger; label: string };

/** A stand-in menu: its trigger, and its items while open. */
function FakeMenu({ trigger, label, openAtMount }: Props & MenuOpening) {
  const [open, setOpen] = React.useState(openAtMount);
  return (
    <>
      {React.cloneElement(trigger, { onClick: () => setOpen((value) => !value), "data-loaded": "" } as React.HTMLAttributes<HTMLElement>)}
      {open && (
        <div role="menu">
          <div role="menuitem">{label}</div>
        </div>
      )}
    </>
  );
}

function deferredMenu() {
  const calls: Array<{ resolve: (menu: typeof FakeMenu) => void; reject: (error: Error) => void }> = [];
  const load = vi.fn(() => new Promise<typeof FakeMenu>((resolve, reject) => calls.push({ resolve, reject })));
  return { load, calls };
}

const trigger = (extra: React.ButtonHTMLAttributes<HTMLButtonElement> = {}) => (
  <button type="button" {...extra}>
    Menu
  </button>
);

describe("menuOnFirstOpen", () => {
  // A left press as the browser sends it (the pointer goes down; the menu kit opens on that, not on the click).
  const leftPress = (button: HTMLElement) => userEvent.setup().pointer({ keys: "[MouseLeft>]", target: button });
  const presses: Array<[string, MenuPress, (button: HTMLElement) => unknown]> = [
    ["a left press", "press", leftPress],
    ["Enter", "press", (button) => fireEvent.keyDown(button, { key: "Enter" })],
    ["Space", "press", (button) => fireEvent.keyDown(button, { key: " " })],
    ["ArrowDown", "press", (button) => fireEvent.keyDown(button, { key: "ArrowDown" })],
    ["a right click", "contextmenu", (button) => fireEvent.contextMenu(button)],
    ["ArrowDown on a right-click menu", "contextmenu", (button) => fireEvent.keyDown(button, { key: "ArrowDown" })],
  ];

  it.each(presses)("draws the trigger and loads nothing until %s; then the menu comes open", async (_name, press, act_) => {
    const { load, calls } = deferredMenu();
    const Lazy = menuOnFirstOpen<Props>(load, press);
    render(<Lazy trigger={trigger()} label="an item" />);
    const button = screen.getByRole("button", { name: "Menu" });
    expect(button.getAttribute("aria-haspopup")).toBe("menu");
    expect(load).not.toHaveBeenCalled();
    await act_(button);
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menu")).toBeNull();
    await act(async () => calls[0].resolve(FakeMenu));
    expect(screen.getByRole("menuitem").textContent).toBe("an item");
    expect(screen.getByRole("button", { name: "Menu" }).hasAttribute("data-loaded")).toBe(true);
  });

  it("keeps the trigger's own handlers; a press they take for themselves, a right press or another key asks for nothing", async () => {
    const { load } = deferredMenu();
    const Lazy = menuOnFirstOpen<Props>(load);
    const own = vi.fn((event: React.PointerEvent) => event.preventDefault());
    render(<Lazy trigger={trigger({ onPointerDown: own })} label="x" />);
    await leftPress(screen.getByRole("button"));
    expect(own).toHaveBeenCalledTimes(1);
    expect(load).not.toHaveBeenCalled();
    cleanup();
    render(<Lazy trigger={trigger()} label="x" />);
    await userEvent.setup().pointer({ keys: "[MouseRight>]", target: screen.getByRole("button") });
    fireEvent.keyDown(screen.getByRole("button"), { key: "a" });
    expect(load).not.toHaveBeenCalled();
  });

  it("a failed load is logged and the next press tries again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { load, calls } = deferredMenu();
    const Lazy = menuOnFirstOpen<Props>(load);
    render(<Lazy trigger={trigger()} label="again" />);
    await leftPress(screen.getByRole("button"));
    await act(async () => calls[0].reject(new Error("offline")));
    expect(error).toHaveBeenCalledWith("[APP] A menu's code could not be loaded:", "offline");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.keyDown(screen.getByRole("button"), { key: "Enter" });
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => calls[1].resolve(FakeMenu));
    expect(screen.getByRole("menuitem").textContent).toBe("again");
    error.mockRestore();
  });

  it("loaded ahead while its trigger is drawn, the trigger becomes the menu's own, closed, and keeps the focus", async () => {
    const { load, calls } = deferredMenu();
    const Lazy = menuOnFirstOpen<Props>(load);
    render(<Lazy trigger={trigger()} label="ahead" />);
    screen.getByRole("button").focus();
    const preloading = Lazy.preload();
    await act(async () => {
      calls[0].resolve(FakeMenu);
      await preloading;
    });
    const button = screen.getByRole("button", { name: "Menu" });
    expect(button.hasAttribute("data-loaded")).toBe(true);
    expect(document.activeElement).toBe(button);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("loads with the dialogs once the page is on screen; mounted after that, it is the menu at once, closed", async () => {
    const { load, calls } = deferredMenu();
    const Lazy = menuOnFirstOpen<Props>(load);
    // (The page's other deferred pieces are loaded by the same call; this one is awaited alone.)
    void preloadDialogs();
    expect(load).toHaveBeenCalledTimes(1);
    calls[0].resolve(FakeMenu);
    await Lazy.preload();
    render(<Lazy trigger={trigger()} label="preloaded" />);
    expect(screen.getByRole("button").hasAttribute("data-loaded")).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
