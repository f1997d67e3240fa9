export interface PaletteColor {
  name: string;
  color: string;
}

/** List colours; the order is the order of colour cycling. */
export const listColorPalette: readonly PaletteColor[] = [
  { name: "Deep Teal", color: "#114B5F" },
  { name: "Magenta", color: "#D81E5B" },
  { name: "Purple Gray", color: "#654F6F" },
  { name: "Blue Gray", color: "#3A405A" },
  { name: "Deep Blue", color: "#090446" },
  { name: "Brown", color: "#5D3A00" },
  { name: "Deep Magenta", color: "#87255B" },
  { name: "Dark Brown", color: "#694A38" },
  { name: "Navy", color: "#0A2342" },
  { name: "Dark Olive", color: "#493B2A" },
  { name: "Dark Purple", color: "#443850" },
  { name: "Dark Red", color: "#5E0B15" },
  { name: "Red", color: "#EF4444" },
  { name: "Pink", color: "#EC4899" },
  { name: "Purple", color: "#A855F7" },
  { name: "Cyan", color: "#06B6D4" },
  { name: "Teal", color: "#14B8A6" },
  { name: "Emerald", color: "#10B981" },
  { name: "Violet", color: "#8B5CF6" },
  { name: "Deep Orange", color: "#F97316" },
  { name: "Lime", color: "#84CC16" },
  { name: "Indigo", color: "#6366F1" },
];

export const FIRST_COLOR = listColorPalette[0].color;

/** The palette colour after the given one; unknown colours go to the first. */
export function nextPaletteColor(color: string): string {
  const index = listColorPalette.findIndex((entry) => entry.color.toLowerCase() === color.toLowerCase());
  if (index < 0) return FIRST_COLOR;
  return listColorPalette[(index + 1) % listColorPalette.length].color;
}

export const DEFAULT_LISTS = [
  { name: "Personal", color: "#D81E5B", position: 0, is_default: true },
  { name: "Work", color: "#87255B", position: 1, is_default: false },
  { name: "Shopping", color: "#654F6F", position: 2, is_default: false },
] as const;

export function newListId(): string {
  const cryptoObject = typeof globalThis !== "undefined" ? globalThis.crypto : undefined;
  if (cryptoObject && typeof cryptoObject.randomUUID === "function") return cryptoObject.randomUUID();
  let tail = "";
  while (tail.length < 12) tail += Math.random().toString(36).slice(2);
  return `00000000-0000-0000-0000-${tail.slice(0, 12)}`;
}
