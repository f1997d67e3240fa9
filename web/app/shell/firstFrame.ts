// The window's first frame from the page's last state. Inside the shell the
// page keeps a copy of its view once a frame settles; at the next start an
// inline script puts that copy, inert, over the still empty page and shows the
// window at once, so the user sees the tasks while the framework starts. The
// copy goes in the commit that puts the live tasks on screen, and the keys typed
// meanwhile go into the task input.
import { getShell } from "./bridge";
import { PAGE_LOAD } from "./windowOps";
import { rightThirdPosition, windowPlacedAt } from "./windowPosition";

export const FIRST_FRAME_KEY = "q7FirstFrame";
export const FIRST_FRAME_VERSION = 1;
/** A larger copy is neither kept nor used (the view draws only the rows in sight). */
export const FIRST_FRAME_MAX_CHARS = 300_000;
/** The copy goes after this long even when the live tasks never come. */
export const FIRST_FRAME_LIMIT_MS = 2500;
/**
 * The copy is taken once the view has been still this long (at once when the
 * window hides): taking it reads the whole stored list, which no keystroke's
 * frame should wait behind.
 */
export const FIRST_FRAME_QUIET_MS = 1000;
/** The element the copy is taken from: the page frame's root. */
export const VIEW_ATTR = "data-q7-view";
export const FIRST_FRAME_TAG = "q7-first-frame";

export interface FirstFrameCopy {
  v: number;
  /** The view's size (CSS pixels). */
  w: number;
  h: number;
  dark: boolean;
  /** The root element's classes (display settings) the markup was drawn with. */
  rootClass: string;
  /** What the stored state the markup shows hashes to. */
  fp: string;
  html: string;
  /** Where the window was placed: shown there at once, checked once the answers come. */
  at?: { x: number; y: number };
}

// The stored values the view is drawn from. Written without helpers or types
// that need compiling away: the inline script carries its source.
export function storedViewFingerprint(storage: Storage): string {
  const code = storage.getItem("syncCode") || "";
  const keys = [
    "syncCode",
    code ? "tasks_" + code : "tasks",
    code ? "taskLists_" + code : "taskLists",
    "flatView",
    "groupByList",
    "showEmptyLists",
    "hideTaskBox",
    "fontSize",
  ];
  let hash = 0x811c9dc5;
  for (let k = 0; k < keys.length; k++) {
    const value = storage.getItem(keys[k]);
    const text = (value === null ? "\u0001" : value) + "\u0000";
    for (let i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 0x01000193) >>> 0;
    }
  }
  return hash.toString(16);
}

// Elements dropped from the copy before it is placed, whatever their content.
const DROPPED_ELEMENTS =
  "^(script|iframe|frame|frameset|object|embed|link|meta|style|base|form|noscript|template|portal|foreignobject|animate|animatemotion|animatetransform|set|handler|listener)$";

// Attributes the page finds its own elements by (the copy stands first in the
// document) or that would give the copy focus or a form.
const UNNAMED_ATTRIBUTES = `^(id|name|form|autofocus|tabindex|${VIEW_ATTR}|data-task-input)$`;

/**
 * The inline script (first in the body, after the link interceptor): inside
 * the shell, with a usable copy, places it and shows the window; otherwise it
 * does nothing and the page starts as it would without it.
 */
export function firstFrameScript(): string {
  return `(function () {
  var shell = window.__Q7_SHELL__;
  if (!shell || typeof shell.invoke !== "function" || !document.body) return;
  var fingerprint = ${String(storedViewFingerprint)};
  var place = ${String(rightThirdPosition)};
  var max = ${FIRST_FRAME_MAX_CHARS};
  var copy, root = document.documentElement;
  try {
    var raw = localStorage.getItem(${JSON.stringify(FIRST_FRAME_KEY)});
    if (!raw || raw.length > max + 1000) return;
    copy = JSON.parse(raw);
    if (!copy || copy.v !== ${FIRST_FRAME_VERSION} || typeof copy.html !== "string" || copy.html.length > max) return;
    if (copy.w !== window.innerWidth || copy.h !== window.innerHeight) return;
    if (copy.dark !== root.classList.contains("dark")) return;
    if (copy.fp !== fingerprint(localStorage)) return;
    var template = document.createElement("template");
    template.innerHTML = copy.html;
    var view = template.content;
    var dropped = new RegExp(${JSON.stringify(DROPPED_ELEMENTS)});
    var unnamed = new RegExp(${JSON.stringify(UNNAMED_ATTRIBUTES)});
    var blank = /[\\s\\u0000-\\u001f]+/g, scheme = /^(javascript|vbscript|data):/;
    var all = view.querySelectorAll("*");
    for (var i = 0; i < all.length; i++) {
      var el = all[i];
      if (dropped.test(String(el.localName).toLowerCase())) { el.remove(); continue; }
      // By name: reading attributes through el.attributes makes a node for each.
      var names = el.getAttributeNames();
      for (var j = 0; j < names.length; j++) {
        var name = names[j], lower = name.toLowerCase(), value = el.getAttribute(name) || "";
        // No scheme without a colon: most values (sizes, ids, plain classes) need no closer look.
        if (lower.indexOf("on") === 0 || unnamed.test(lower) || (value.indexOf(":") !== -1 && scheme.test(value.replace(blank, "").toLowerCase()))) el.removeAttribute(name);
      }
    }
  } catch (e) {
    return;
  }
  var rootClasses = typeof copy.rootClass === "string" ? copy.rootClass.split(/\\s+/) : [];
  for (var c = 0; c < rootClasses.length; c++) {
    if (/^[a-z0-9-]+$/.test(rootClasses[c]) && rootClasses[c] !== "dark") root.classList.add(rootClasses[c]);
  }
  var frame = document.createElement(${JSON.stringify(FIRST_FRAME_TAG)});
  frame.setAttribute("aria-hidden", "true");
  frame.setAttribute("inert", "");
  frame.className = document.body.className;
  frame.style.cssText = "position:fixed;inset:0;z-index:2147483647;display:block;overflow:hidden;pointer-events:none";
  frame.appendChild(view);
  document.body.appendChild(frame);
  var typed = "", listening = true;
  var onKey = function (event) {
    if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
    if (event.key && event.key.length === 1) typed += event.key;
    else if (event.key === "Backspace") typed = typed.slice(0, -1);
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  window.addEventListener("keydown", onKey, true);
  var remove = function () {
    if (listening) window.removeEventListener("keydown", onKey, true);
    listening = false;
    if (frame.parentNode) frame.parentNode.removeChild(frame);
  };
  setTimeout(remove, ${FIRST_FRAME_LIMIT_MS});
  window.__q7FirstFrame = { end: function () { remove(); var text = typed; typed = ""; return text; } };
  try { performance.mark("q7:first-frame"); } catch (e) {}
  var atLoad = ${JSON.stringify(PAGE_LOAD)};
  var call = function (cmd, args) {
    try { return Promise.resolve(shell.invoke(cmd, args)); } catch (e) { return Promise.reject(e); }
  };
  var show = function () {
    try { performance.mark("q7:show-requested"); } catch (e) {}
    return call("plugin:window|show", atLoad).then(function () { return call("plugin:window|set_focus", atLoad); });
  };
  // The answers wait behind the framework's scripts: where the window stood last
  // time it shows at once (the calls arrive in order), and moves only if the
  // screen has changed since.
  var last = copy.at && isFinite(copy.at.x) && isFinite(copy.at.y) ? { x: Math.round(copy.at.x), y: Math.round(copy.at.y) } : null;
  var shown = last ? (call("plugin:window|set_position", last), show()) : null;
  var monitor = call("plugin:window|primary_monitor"), size = call("plugin:window|outer_size");
  Promise.all([monitor, size]).then(function (answers) {
    if (!answers[0]) return call("plugin:window|center");
    var at = place(answers[0].size, answers[1]);
    if (last && at.x === last.x && at.y === last.y) return;
    return call("plugin:window|set_position", { x: at.x, y: at.y });
  }).then(function () {
    return shown || show();
  }).catch(function () {
    // The page places and shows the window itself, as it always does.
  });
  if (shown) shown.catch(function () {});
})();`;
}

declare global {
  interface Window {
    __q7FirstFrame?: { end(): string };
  }
}

/** Gives the keys typed over the copy to the task input, as if typed there. */
function typeIntoTaskInput(text: string): void {
  const input = document.querySelector<HTMLInputElement>("input[data-task-input]");
  if (!input) return;
  input.focus();
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  setValue?.call(input, input.value + text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

/**
 * Takes the copy away (called inside the commit that draws the live tasks, so
 * both land in one frame); the keys typed over it follow once that commit is done.
 */
export function endFirstFrame(): void {
  if (typeof window === "undefined") return;
  const first = window.__q7FirstFrame;
  if (!first) return;
  delete window.__q7FirstFrame;
  const typed = first.end();
  if (typed) setTimeout(() => typeIntoTaskInput(typed), 0);
}

// The list window's items (it measures them by this attribute): plain blocks
// stacked in their section, so an empty block of the same height stands in for one.
const LIST_ITEM_SELECTOR = "[data-index]";

/** The bottom of what can be seen of `el` in `root`: the window's, or a clipping ancestor's if higher. */
function visibleBottom(el: Element, root: Element): number {
  const win = el.ownerDocument.defaultView;
  let bottom = win ? win.innerHeight : Infinity;
  for (let at = el.parentElement; at && win; at = at === root ? null : at.parentElement) {
    const overflow = win.getComputedStyle(at).overflowY;
    if (overflow && overflow !== "visible") bottom = Math.min(bottom, at.getBoundingClientRect().bottom);
  }
  return bottom;
}

/**
 * The view's markup with the list items that lie wholly below what can be seen
 * (the list window draws a few ahead) given as empty blocks of their height:
 * the first frame looks the same, and styling, laying out and painting it costs
 * the rows in sight only.
 */
function markupOfWhatShows(view: Element): string {
  const live = [...view.querySelectorAll(LIST_ITEM_SELECTOR)];
  const hidden = live.map((item) => {
    const box = item.getBoundingClientRect();
    return box.height > 0 && box.top >= visibleBottom(item, view) ? box.height : null;
  });
  if (!hidden.some((height) => height !== null)) return view.outerHTML;
  const copy = view.cloneNode(true) as Element;
  const items = [...copy.querySelectorAll(LIST_ITEM_SELECTOR)];
  let spacer: HTMLElement | null = null;
  let spacerHeight = 0;
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    const height = hidden[i];
    if (height === null || height === undefined) {
      spacer = null;
      continue;
    }
    // Items hidden one after another share one block.
    if (spacer && spacer.nextSibling === item) {
      spacerHeight += height;
    } else {
      spacer = copy.ownerDocument.createElement("div");
      spacer.setAttribute("aria-hidden", "true");
      item.before(spacer);
      spacerHeight = height;
    }
    spacer.style.height = `${spacerHeight}px`;
    item.remove();
  }
  return copy.outerHTML;
}

/** The copy of the view as it is now, or null when it can't be used at the next start. */
export function takeFirstFrameCopy(doc: Document = document, storage: Storage = localStorage): FirstFrameCopy | null {
  const view = doc.querySelector(`[${VIEW_ATTR}]`);
  if (!view || doc.querySelector(FIRST_FRAME_TAG)) return null;
  // A scrolled area would be drawn unscrolled: the next start shows the top.
  for (const el of [view, ...view.querySelectorAll("*")]) if (el.scrollTop !== 0 || el.scrollLeft !== 0) return null;
  const html = markupOfWhatShows(view);
  if (html.length > FIRST_FRAME_MAX_CHARS) return null;
  const root = doc.documentElement;
  const at = windowPlacedAt();
  return {
    v: FIRST_FRAME_VERSION,
    w: window.innerWidth,
    h: window.innerHeight,
    dark: root.classList.contains("dark"),
    rootClass: root.className,
    fp: storedViewFingerprint(storage),
    html,
    ...(at ? { at } : {}),
  };
}

/**
 * Font stacks of the view whose first names are often not installed: while one
 * draws exactly as its generic font, a class on the root makes the style sheet
 * name that font alone, which the engine finds at once, where each other name
 * costs it a slow search per font size and weight (tens of ms at the next
 * start's first frame on a machine without the desktop's interface font). The
 * copy carries the class with the root's classes.
 */
export const PAGE_FONT_STACK = "ui-sans-serif, system-ui, sans-serif";
export const LOGO_FONT_STACK = "Consolas, monospace";
/** Marks the elements drawn in the logo's stack. */
export const LOGO_FONT_ATTR = "data-logo-font";
export const FONT_SHORTCUTS = [
  { className: "font-stack-is-sans-serif", stack: PAGE_FONT_STACK, generic: "sans-serif", weights: [400, 500, 700] },
  { className: "logo-font-is-monospace", stack: LOGO_FONT_STACK, generic: "monospace", weights: [700] },
] as const;
const FONT_PROBE = "Quick brown foxes jump over 12 lazy dogs: WAVY hills, tiny mice & 0.98 ml";

/** Whether `stack` draws exactly as `generic` at each of `weights`. */
export function stackDrawsAs(
  measure: (font: string, text: string) => number | null,
  stack: string,
  generic: string,
  weights: readonly number[],
): boolean {
  for (const weight of weights) {
    const named = measure(`${weight} 16px ${stack}`, FONT_PROBE);
    const plain = measure(`${weight} 16px ${generic}`, FONT_PROBE);
    if (named === null || plain === null || named !== plain) return false;
  }
  return true;
}

/** The drawn width of `text` in `font` (CSS shorthand), or null where nothing is drawn. */
function drawnWidth(font: string, text: string): number | null {
  const probe = document.createElement("span");
  probe.setAttribute("aria-hidden", "true");
  probe.style.cssText = "position:fixed;left:-10000px;top:0;visibility:hidden;white-space:nowrap";
  probe.style.font = font;
  if (!probe.style.font) return null;
  probe.textContent = text;
  document.body.append(probe);
  const width = probe.getBoundingClientRect().width;
  probe.remove();
  return width > 0 ? width : null;
}

let fontAnswers: boolean[] | null = null;

/** Puts each shortcut's class on the root or takes it off; asked once a page (the fonts stay). */
function markFontShortcuts(root: Element): void {
  fontAnswers ??= FONT_SHORTCUTS.map(({ stack, generic, weights }) => {
    try {
      return stackDrawsAs(drawnWidth, stack, generic, weights);
    } catch {
      return false;
    }
  });
  FONT_SHORTCUTS.forEach(({ className }, i) => root.classList.toggle(className, fontAnswers?.[i] ?? false));
}

function dropFirstFrame(): void {
  try {
    localStorage.removeItem(FIRST_FRAME_KEY);
  } catch {
    // Nothing kept, nothing to drop.
  }
}

function writeFirstFrame(settle: () => void): void {
  try {
    settle();
    markFontShortcuts(document.documentElement);
    const copy = takeFirstFrameCopy();
    if (!copy) {
      dropFirstFrame();
      return;
    }
    const text = JSON.stringify(copy);
    if (localStorage.getItem(FIRST_FRAME_KEY) !== text) localStorage.setItem(FIRST_FRAME_KEY, text);
  } catch {
    // A full storage keeps no copy; the next start is as without one.
    dropFirstFrame();
  }
}

/**
 * Inside the shell, keeps the copy up to date: `changed()` after each change
 * of what the view shows; the copy is taken once the view has been still for
 * `quietMs`, or at once when the window hides first. `settle` puts the pending
 * task writes in storage first, so the copy matches what the next start reads.
 * A page that goes takes no copy: what storage holds then (a code written just
 * before a reload, storage cleared on a disconnect) may not be what the view
 * shows, and the copy kept from before no longer matches it. For the same
 * reason a change of the sync code since the view's last change keeps no copy.
 */
export function keepFirstFrame(settle: () => void, quietMs = FIRST_FRAME_QUIET_MS): { changed: () => void; stop: () => void } {
  if (!getShell()) return { changed: () => {}, stop: () => {} };
  let pending = false;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let viewCode: string | null = null;
  const storedCode = () => {
    try {
      return localStorage.getItem("syncCode") ?? "";
    } catch {
      return null;
    }
  };
  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const write = () => {
    cancelTimer();
    if (!pending || stopped) return;
    pending = false;
    if (viewCode !== null && storedCode() === viewCode) writeFirstFrame(settle);
    else dropFirstFrame();
  };
  // A page that unloads turns hidden too, but runs no task after it: the copy is
  // taken a task later, so only a window that hides and stays takes it.
  const onVisibility = () => {
    if (document.visibilityState !== "hidden" || !pending) return;
    setTimeout(() => {
      if (document.visibilityState === "hidden") write();
    }, 0);
  };
  document.addEventListener("visibilitychange", onVisibility);
  return {
    changed: () => {
      if (stopped) return;
      pending = true;
      viewCode = storedCode();
      cancelTimer();
      timer = setTimeout(write, quietMs);
    },
    stop: () => {
      stopped = true;
      cancelTimer();
      document.removeEventListener("visibilitychange", onVisibility);
    },
  };
}
