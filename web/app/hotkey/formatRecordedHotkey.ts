// Turns a key press into the hotkey text the shell parses: modifiers in the fixed
// order Alt, Ctrl, Shift, Win, then the key, joined by plus signs.

export interface RecordedKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
  target?: EventTarget | null;
}

// A press of one of these alone is part of a combination still being pressed.
// AltGraph is a modifier key too, though the browser may report it with Ctrl+Alt.
const MODIFIER_KEYS = new Set(["Alt", "Control", "Shift", "Meta", "Fn", "AltGraph"]);

function isTextField(target: EventTarget | null | undefined): boolean {
  const tag = (target as Element | null | undefined)?.tagName;
  return tag === "INPUT" || tag === "TEXTAREA";
}

function keyName(key: string): string {
  if (key.trim() === "") return "Space";
  if (key === "Escape") return "Esc";
  if (key.length > 1 && key.startsWith("F")) return key.toUpperCase();
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

/**
 * The hotkey text for a key press, or null when the press records nothing: a
 * press in a text field, a modifier key alone, or a key without a modifier.
 */
export function formatRecordedHotkey(event: RecordedKey): string | null {
  if (isTextField(event.target)) return null;
  if (MODIFIER_KEYS.has(event.key)) return null;
  const parts: string[] = [];
  if (event.altKey) parts.push("Alt");
  if (event.ctrlKey) parts.push("Ctrl");
  if (event.shiftKey) parts.push("Shift");
  if (event.metaKey) parts.push("Win");
  if (parts.length === 0) return null;
  parts.push(keyName(event.key));
  return parts.join("+");
}
