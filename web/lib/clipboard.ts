// Puts a text on the system clipboard, in the desktop shell's web view as in
// a browser. The clipboard interface needs a secure context and may refuse
// (no permission, no user gesture); the selection copy is the fallback.

function selectionCopy(text: string, doc: Document): boolean {
  const area = doc.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.top = "-1000px";
  area.style.opacity = "0";
  const active = doc.activeElement instanceof HTMLElement ? doc.activeElement : null;
  doc.body.appendChild(area);
  try {
    area.select();
    area.setSelectionRange(0, text.length);
    return typeof doc.execCommand === "function" && doc.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
    active?.focus();
  }
}

/** Resolves true once the text is on the clipboard, false when neither way worked. */
export async function copyText(text: string): Promise<boolean> {
  if (typeof window === "undefined") return false;
  const clipboard = window.isSecureContext ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === "function") {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // refused: try the selection copy below
    }
  }
  return selectionCopy(text, document);
}
