import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import * as React from "react";
import { loadedOnFirstOpen, preloadDialogs } from "./loadedOnFirstOpen";

afterEach(cleanup);

/** A dialog with state of its own, to see that it survives a close. */
function Counter({ open }: { open: boolean }) {
  const [count, setCount] = React.useState(0);
  return open ? (
    <button type="button" onClick={() => setCount((c) => c + 1)}>
      clicked {count}
    </button>
  ) : null;
}

function deferredLoad() {
  const calls: Array<{ resolve: (c: typeof Counter) => void; reject: (e: Error) => void }> = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Counter>((resolve, reject) => {
        calls.push({ resolve, reject });
      }),
  );
  return { load, calls };
}

describe("loadedOnFirstOpen", () => {
  it("loads nothing while closed, loads once at the first open, and keeps the dialog's state across a close", async () => {
    const { load, calls } = deferredLoad();
    const Lazy = loadedOnFirstOpen(load);
    const view = render(<Lazy open={false} />);
    expect(load).not.toHaveBeenCalled();

    view.rerender(<Lazy open />);
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button")).toBeNull();
    await act(async () => calls[0].resolve(Counter));
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("clicked 1");

    view.rerender(<Lazy open={false} />);
    expect(screen.queryByRole("button")).toBeNull();
    view.rerender(<Lazy open />);
    expect(screen.getByRole("button").textContent).toBe("clicked 1");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a dialog opened at its first render shows; a preloaded one shows in the same render", async () => {
    const { load, calls } = deferredLoad();
    const Lazy = loadedOnFirstOpen(load);
    render(<Lazy open />);
    await act(async () => calls[0].resolve(Counter));
    expect(screen.getByRole("button").textContent).toBe("clicked 0");
    cleanup();

    const Preloaded = loadedOnFirstOpen(async () => Counter);
    await Preloaded.preload();
    render(<Preloaded open />);
    expect(screen.getByRole("button").textContent).toBe("clicked 0");
  });

  it("a failed load is logged and tried again at the next open", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { load, calls } = deferredLoad();
    const Lazy = loadedOnFirstOpen(load);
    const view = render(<Lazy open />);
    await act(async () => calls[0].reject(new Error("chunk gone")));
    expect(screen.queryByRole("button")).toBeNull();
    expect(error).toHaveBeenCalledWith(expect.stringContaining("could not be loaded"), "chunk gone");

    view.rerender(<Lazy open={false} />);
    view.rerender(<Lazy open />);
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => calls[1].resolve(Counter));
    expect(screen.getByRole("button")).toBeTruthy();
    error.mockRestore();
  });

  it("preloadDialogs loads every dialog ahead; one that fails leaves the others and its own next open", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const good = vi.fn(async () => Counter);
    const bad = vi.fn(async (): Promise<typeof Counter> => {
      throw new Error("chunk gone");
    });
    const Good = loadedOnFirstOpen(good);
    loadedOnFirstOpen(bad);
    await preloadDialogs();
    expect(good).toHaveBeenCalledOnce();
    expect(bad).toHaveBeenCalledOnce();
    render(<Good open />);
    expect(screen.getByRole("button").textContent).toBe("clicked 0");
  });
});
