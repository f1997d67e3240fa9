import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FIRST_FRAME_KEY,
  FIRST_FRAME_QUIET_MS,
  keepFirstFrame,
  FONT_SHORTCUTS,
  LOGO_FONT_ATTR,
  LOGO_FONT_STACK,
  PAGE_FONT_STACK,
  stackDrawsAs,
  takeFirstFrameCopy,
  VIEW_ATTR,
} from "./firstFrame";
import { installFakeShell, removeFakeShell } from "./testing/fakeShell";

// The copy of the view follows the view once it is still, not after every change.
describe("keeping the first frame's copy", () => {
  let view: HTMLElement;
  let settles = 0;
  const stored = () => localStorage.getItem(FIRST_FRAME_KEY);
  const keep = () => keepFirstFrame(() => (settles += 1));

  beforeEach(() => {
    vi.useFakeTimers();
    installFakeShell();
    localStorage.clear();
    settles = 0;
    view = document.createElement("div");
    view.setAttribute(VIEW_ATTR, "");
    view.textContent = "first";
    document.body.append(view);
  });
  afterEach(() => {
    view.remove();
    removeFakeShell();
    vi.useRealTimers();
  });

  it("takes one copy once the changes stop, of the view as it is then", () => {
    const keeper = keep();
    for (const text of ["one", "two", "three"]) {
      view.textContent = text;
      keeper.changed();
      vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS / 2);
    }
    expect(stored()).toBeNull();
    expect(settles).toBe(0);
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(JSON.parse(stored() ?? "{}").html).toContain("three");
    expect(settles).toBe(1);
    keeper.stop();
  });

  it("takes the waiting copy at once when the window hides, and nothing when none waits", () => {
    const keeper = keep();
    document.dispatchEvent(new Event("visibilitychange"));
    keeper.changed();
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    vi.advanceTimersByTime(0);
    expect(JSON.parse(stored() ?? "{}").html).toContain("first");
    localStorage.removeItem(FIRST_FRAME_KEY);
    vi.advanceTimersByTime(2 * FIRST_FRAME_QUIET_MS);
    document.dispatchEvent(new Event("visibilitychange"));
    expect(stored()).toBeNull();
    expect(settles).toBe(1);
    hidden.mockRestore();
    keeper.stop();
  });

  it("keeps no copy when the sync code changed since the view's last change (a code written before a reload)", () => {
    localStorage.setItem("syncCode", "AAAA1111");
    const keeper = keep();
    keeper.changed();
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(stored()).not.toBeNull();
    keeper.changed();
    localStorage.setItem("syncCode", "BBBB2222");
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(stored()).toBeNull();
    keeper.stop();
  });

  it("takes no copy when the page goes: hidden for an unload, it runs no task after", () => {
    const keeper = keep();
    keeper.changed();
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    window.dispatchEvent(new Event("pagehide"));
    expect(stored()).toBeNull();
    keeper.stop();
    vi.advanceTimersByTime(2 * FIRST_FRAME_QUIET_MS);
    expect(stored()).toBeNull();
    hidden.mockRestore();
  });

  it("takes nothing after it is stopped", () => {
    const keeper = keep();
    keeper.changed();
    keeper.stop();
    vi.advanceTimersByTime(2 * FIRST_FRAME_QUIET_MS);
    expect(stored()).toBeNull();
  });
});

// The copy holds what shows: the list items drawn ahead below the list's visible
// end stand as empty blocks of their height, so the rows in sight stay in place.
describe("the copy of the view", () => {
  let view: HTMLElement;
  const box = (top: number, height: number) => ({ top, bottom: top + height, height, left: 0, right: 100, width: 100, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;

  // A header of 40 px, a list clipped at 240 px, items 50 px high from 40 px on.
  function listView(count: number, clipBottom = 240) {
    view = document.createElement("div");
    view.setAttribute(VIEW_ATTR, "");
    const scroller = document.createElement("div");
    scroller.style.overflowY = "auto";
    scroller.getBoundingClientRect = () => box(40, clipBottom - 40);
    for (let i = 0; i < count; i++) {
      const item = document.createElement("div");
      item.setAttribute("data-index", String(i));
      item.innerHTML = `<span data-task-id="t${i}">Task ${i}</span>`;
      item.getBoundingClientRect = () => box(40 + 50 * i, 50);
      scroller.append(item);
    }
    view.append(scroller);
    document.body.append(view);
  }
  afterEach(() => view.remove());

  const parsed = () => {
    const html = takeFirstFrameCopy()?.html ?? "";
    const holder = document.createElement("div");
    holder.innerHTML = html;
    return holder;
  };

  it.each([
    // items at 40, 90, 140, 190 show (190 < 240); 240 and 290 are below the clip
    { count: 6, clipBottom: 240, kept: ["t0", "t1", "t2", "t3"], blocks: ["100px"] },
    // nothing below the clip: the copy is the view as it is
    { count: 6, clipBottom: 10_000, kept: ["t0", "t1", "t2", "t3", "t4", "t5"], blocks: [] },
    { count: 3, clipBottom: 240, kept: ["t0", "t1", "t2"], blocks: [] },
  ])("keeps the $count items' rows in sight, clipped at $clipBottom px", ({ count, clipBottom, kept, blocks }) => {
    const height = vi.spyOn(window, "innerHeight", "get").mockReturnValue(1000);
    listView(count, clipBottom);
    const copy = parsed();
    expect([...copy.querySelectorAll("[data-task-id]")].map((row) => row.getAttribute("data-task-id"))).toEqual(kept);
    expect([...copy.querySelectorAll<HTMLElement>("[aria-hidden]")].map((block) => block.style.height)).toEqual(blocks);
    // The live view is left as it was.
    expect(view.querySelectorAll("[data-index]")).toHaveLength(count);
    height.mockRestore();
  });

  it("gives the items below the window's bottom as one block too", () => {
    const height = vi.spyOn(window, "innerHeight", "get").mockReturnValue(200);
    listView(5, 10_000);
    const copy = parsed();
    expect([...copy.querySelectorAll("[data-task-id]")].map((row) => row.getAttribute("data-task-id"))).toEqual(["t0", "t1", "t2", "t3"]);
    expect([...copy.querySelectorAll<HTMLElement>("[aria-hidden]")].map((block) => block.style.height)).toEqual(["50px"]);
    height.mockRestore();
  });
});

// The root's font shortcuts: each on only when its stack draws exactly as its generic font.
describe("the font stacks' shortcuts", () => {
  const widths = (named: Record<number, number | null>, plain: Record<number, number | null>) => (font: string) => {
    const weight = Number(font.split(" ")[0]);
    return font.endsWith(`16px ${PAGE_FONT_STACK}`) ? (named[weight] ?? null) : (plain[weight] ?? null);
  };
  const same = { 400: 512.5, 500: 520.25, 700: 540 };

  it.each([
    { name: "the same widths at every weight", named: same, plain: same, shortcut: true },
    { name: "another font (the desktop's interface font)", named: { ...same, 400: 498 }, plain: same, shortcut: false },
    { name: "only the bold differs", named: same, plain: { ...same, 700: 541 }, shortcut: false },
    { name: "nothing drawn (no layout)", named: { ...same, 500: null }, plain: same, shortcut: false },
  ])("$name: $shortcut", ({ named, plain, shortcut }) => {
    expect(stackDrawsAs(widths(named, plain), PAGE_FONT_STACK, "sans-serif", [400, 500, 700])).toBe(shortcut);
  });

  it("measures the stacks the view is drawn in, and the sheet names the generic font under each class", () => {
    const sheet = readFileSync(join(__dirname, "../globals.css"), "utf8");
    const frame = readFileSync(join(__dirname, "../frame/PageFrame.tsx"), "utf8");
    expect(sheet).toMatch(new RegExp(`\\bhtml \\{[^}]*font-family: ${PAGE_FONT_STACK};`));
    expect(frame).toMatch(/data-logo-font=""[^>]*fontFamily: LOGO_FONT_STACK/s);
    expect(LOGO_FONT_STACK).toBe("Consolas, monospace");
    const [page, logo] = FONT_SHORTCUTS;
    expect(sheet).toMatch(new RegExp(`html\\.${page.className} \\{\\s*font-family: ${page.generic};\\s*\\}`));
    expect(sheet).toMatch(
      new RegExp(`html\\.${logo.className} \\[${LOGO_FONT_ATTR}\\] \\{\\s*font-family: ${logo.generic} !important;\\s*\\}`),
    );
  });

  it("leaves the root without them where nothing can be measured, and the copy carries the root's classes", () => {
    vi.useFakeTimers();
    installFakeShell();
    localStorage.clear();
    const root = document.documentElement;
    root.classList.add(...FONT_SHORTCUTS.map((shortcut) => shortcut.className), "font-size-large");
    const view = document.createElement("div");
    view.setAttribute(VIEW_ATTR, "");
    document.body.append(view);
    const keeper = keepFirstFrame(() => {});
    keeper.changed();
    vi.advanceTimersByTime(FIRST_FRAME_QUIET_MS);
    expect(root.className).toBe("font-size-large");
    expect(JSON.parse(localStorage.getItem(FIRST_FRAME_KEY) ?? "{}").rootClass).toBe("font-size-large");
    keeper.stop();
    view.remove();
    root.classList.remove("font-size-large");
    removeFakeShell();
    vi.useRealTimers();
  });
});
