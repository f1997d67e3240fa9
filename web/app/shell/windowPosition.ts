// Places the window on the right third of the primary monitor at every page
// load; the window is created hidden, so this is also what first shows it.
import { errorText, isDesktopShell } from "./bridge";
import { markStartupStep, markWindowShown } from "./firstShow";
import {
  centerWindow,
  focusWindowAtLoad,
  outerSize,
  primaryMonitor,
  setPosition,
  showWindowAtLoad,
  type PhysicalSize,
} from "./windowOps";

/**
 * Desktop coordinates (physical pixels) of the window on the monitor's right
 * third, 40 px clear of the right edge. A window wider than the monitor less
 * 40 px gets a negative x: the right margin wins over the left edge.
 */
export function rightThirdPosition(screen: PhysicalSize, win: PhysicalSize): { x: number; y: number } {
  const x = Math.min(Math.max(Math.floor((2 * screen.width) / 3 - win.width / 2), 0), screen.width - win.width - 40);
  const y = Math.max(Math.floor((screen.height - win.height) / 2), 0);
  return { x, y };
}

export interface PlacementOptions {
  /**
   * Calls its argument when the window may show (the page's stored tasks on
   * screen); placing does not wait for it. The show request is sent from
   * inside that call.
   */
  whenReadyToShow?: (show: () => void) => void;
}

let placedAt: { x: number; y: number } | null = null;

/** Where this page load placed the window (null before it has, or when it centred it). */
export function windowPlacedAt(): { x: number; y: number } | null {
  return placedAt;
}

export async function positionWindowRightThird({ whenReadyToShow }: PlacementOptions = {}): Promise<void> {
  if (!isDesktopShell()) return;
  const ready = whenReadyToShow ?? ((run: () => void) => run());
  const show = () =>
    new Promise<void>((resolve, reject) => {
      ready(() => {
        markStartupStep("show-requested");
        showWindowAtLoad().then(() => resolve(), reject);
      });
    });
  try {
    // Both questions at once: each answer waits its turn behind the rest of the
    // page's start-up, and the window shows only after both.
    const asked = primaryMonitor();
    const size = outerSize();
    size.catch(() => {}); // unused without a monitor; a failure is seen below otherwise
    const monitor = await asked;
    if (!monitor) {
      console.log("[WindowPosition] No monitor info available, centering window");
      await centerWindow();
      await show();
      return;
    }
    const screen = monitor.size;
    const win = await size;
    const { x, y } = rightThirdPosition(screen, win);
    console.log("[WindowPosition] Screen:", screen.width, "x", screen.height);
    console.log("[WindowPosition] Window:", win.width, "x", win.height);
    console.log("[WindowPosition] Position:", x, y);
    await setPosition(x, y);
    placedAt = { x, y };
    await show();
    await focusWindowAtLoad();
  } catch (error) {
    console.error("[WindowPosition] Error positioning window:", errorText(error));
    try {
      await show();
    } catch (fallbackError) {
      console.error("[WindowPosition] Fallback failed:", errorText(fallbackError));
    }
  } finally {
    markWindowShown();
  }
}
