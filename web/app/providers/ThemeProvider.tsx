"use client";
import * as React from "react";
import { Observable } from "@/lib/observable";

export type ThemeSetting = "light" | "dark" | "system";

export interface ThemeContextValue {
  /** The stored setting; any other stored text is kept and drawn light. */
  theme: ThemeSetting | string;
  setTheme: (theme: ThemeSetting | string) => void;
}

// The context carries a holder that never changes; readers follow the theme on
// their own. A context value above the page that changed while the page
// hydrates (a stored theme) would make React hydrate the framework's pending
// boundaries first and throw away the pass it was rendering.
const ThemeContext = React.createContext<Observable<string> | null>(null);
const serverTheme = () => "system";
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
  const [holder] = React.useState(() => new Observable<string>("system"));
  const theme = React.useSyncExternalStore(holder.subscribe, holder.get, serverTheme);
  const [loaded, setLoaded] = React.useState(false);

  React.useEffect(() => {
    const stored = readStoredTheme();
    if (stored) holder.set(stored);
    setLoaded(true);
  }, [holder]);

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

  return <ThemeContext.Provider value={holder}>{children}</ThemeContext.Provider>;
}

export function useTheme(): ThemeContextValue {
  const holder = React.useContext(ThemeContext);
  if (!holder) throw new Error("useTheme must be used within a ThemeProvider");
  const theme = React.useSyncExternalStore(holder.subscribe, holder.get, serverTheme);
  const setTheme = React.useCallback((next: string) => holder.set(next), [holder]);
  return React.useMemo<ThemeContextValue>(() => ({ theme, setTheme }), [theme, setTheme]);
}
