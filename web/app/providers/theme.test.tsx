import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import * as React from "react";
import { ThemeProvider, useTheme } from "./ThemeProvider";
import { themeInitScript } from "./themeScript";

let prefersDark = false;
let mediaListeners: ((event: MediaQueryListEvent) => void)[] = [];

function flipPreference(dark: boolean) {
  prefersDark = dark;
  for (const listener of [...mediaListeners]) listener({ matches: dark } as MediaQueryListEvent);
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = "";
  mediaListeners = [];
  prefersDark = false;
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => ({
      get matches() {
        return prefersDark;
      },
      addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => mediaListeners.push(listener),
      removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) =>
        (mediaListeners = mediaListeners.filter((item) => item !== listener)),
    })),
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const isDark = () => document.documentElement.classList.contains("dark");

describe("theme script before first paint", () => {
  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    [null, true, true],
    ["", true, true],
    [null, false, false],
    ["sepia", true, false],
  ])("stored %j with dark preference %s gives dark %s", (stored, dark, expected) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    prefersDark = dark;
    new Function(themeInitScript)();
    expect(isDark()).toBe(expected);
  });

  it("never removes the class", () => {
    document.documentElement.classList.add("dark");
    localStorage.setItem("theme", "light");
    new Function(themeInitScript)();
    expect(isDark()).toBe(true);
  });
});

function Probe() {
  const { theme, setTheme } = useTheme();
  return (
    <button type="button" onClick={() => setTheme(theme === "system" ? "light" : "system")}>
      {theme}
    </button>
  );
}

describe("ThemeProvider", () => {
  it("keeps the stored setting and stores system when none was stored", async () => {
    localStorage.setItem("theme", "dark");
    const first = render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    await act(async () => {});
    expect(screen.getByRole("button").textContent).toBe("dark");
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(isDark()).toBe(true);
    first.unmount();
    localStorage.clear();
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    await act(async () => {});
    expect(localStorage.getItem("theme")).toBe("system");
  });

  it("follows the preference only while the setting is system", async () => {
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    await act(async () => {});
    act(() => flipPreference(true));
    expect(isDark()).toBe(true);
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("light");
    expect(isDark()).toBe(false);
    act(() => flipPreference(false));
    act(() => flipPreference(true));
    expect(isDark()).toBe(false);
  });

  it("useTheme outside the provider throws", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow("useTheme must be used within a ThemeProvider");
    spy.mockRestore();
  });
});
