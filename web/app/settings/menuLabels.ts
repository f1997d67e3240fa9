// Labels and cycles of the menu's theme and font-size items.
import { FONT_SIZES, isFontSize, type FontSize } from "./displaySettings";

const THEMES = ["light", "dark", "system"] as const;
const THEME_NAMES: Record<string, string> = { light: "Light", dark: "Dark", system: "System" };
const SIZE_NAMES: Record<FontSize, string> = { small: "Small", medium: "Medium", large: "Large" };

/** "light" → "dark" → "system" → "light"; any other value starts again at "light". */
export function nextTheme(theme: string): (typeof THEMES)[number] {
  const at = (THEMES as readonly string[]).indexOf(theme);
  return at < 0 ? "light" : THEMES[(at + 1) % THEMES.length];
}

/** "small" → "medium" → "large" → "small"; any other value starts again at "small". */
export function nextFontSize(size: string): FontSize {
  const at = (FONT_SIZES as readonly string[]).indexOf(size);
  return at < 0 ? "small" : FONT_SIZES[(at + 1) % FONT_SIZES.length];
}

/** The theme's name as the menu shows it (an unknown stored theme shows no name). */
export function themeLabel(theme: string): string {
  return THEME_NAMES[theme] ?? "";
}

/** The size's name; an unknown stored size shows none. */
export function fontSizeLabel(size: string): string {
  return isFontSize(size) ? SIZE_NAMES[size] : "";
}
