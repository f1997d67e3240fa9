"use client";
import * as React from "react";

export type ThemeSetting = "light" | "dark" | "system";

export interface ThemeContextValue {
  /** The stored setting; any other stored text is kept and drawn light. */
  theme: ThemeSetting | string;
  setTheme: (theme: ThemeSetting | string) => void;
}

const ThemeContext = React.createContext<ThemeContextValue | null>(null);
const DARK_QUERY = "(prefers-color-scheme: dark)";

function readStoredTheme(): string | null {
  try {
    return window.localStorage.getItem("theme");
  } catch {
    return null;
  }
}

function writeStoredTheme(value: string): void {
  try {
    window.localStorage.setItem("theme", value);
  } catch {
    // Storage full or blocked: the theme still applies for this page load.
  }
}

function setDarkClass(dark: boolean): void {
  document.documentElement.classList.toggle("dark", dark);
}

export function ThemeProvider({ children }: { children: React.ReactNode }) {
  const [theme, setThemeState] = React.useState<string>("system");
  const [loaded, setLoaded] = React.useState(false);

  React.useEffect(() => {
    const stored = readStoredTheme();
    if (stored) setThemeState(stored);
    setLoaded(true);
  }, []);

  React.useEffect(() => {
    // Before the stored value is read, writing "system" would overwrite it.
    if (!loaded) return;
    writeStoredTheme(theme);
    if (theme !== "system") {
      setDarkClass(theme === "dark");
      return;
    }
    const media = window.matchMedia?.(DARK_QUERY);
    setDarkClass(Boolean(media?.matches));
    if (!media) return;
    const onChange = (event: MediaQueryListEvent) => setDarkClass(event.matches);
    media.addEventListener("change", onChange);
    return () => media.removeEventListener("change", onChange);
  }, [theme, loaded]);

  const value = React.useMemo<ThemeContextValue>(() => ({ theme, setTheme: setThemeState }), [theme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const context = React.useContext(ThemeContext);
  if (!context) throw new Error("useTheme must be used within a ThemeProvider");
  return context;
}
