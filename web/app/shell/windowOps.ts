// Window operations on the current window `popup` (physical pixels throughout).
import { invoke } from "./bridge";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  position: { x: number; y: number };
  size: PhysicalSize;
  scaleFactor: number;
}

const windowCommand = <T = null>(name: string, args?: Record<string, unknown>) =>
  invoke<T>(`plugin:window|${name}`, args);

export const primaryMonitor = () => windowCommand<Monitor | null>("primary_monitor");
export const outerSize = () => windowCommand<PhysicalSize>("outer_size");
export const setPosition = (x: number, y: number) => windowCommand("set_position", { x, y });
export const centerWindow = () => windowCommand("center");
/**
 * The page's own show and focus at its load: the shell leaves the window as it
 * is when the user toggled it since the load began, or when the load is the
 * shell's reload after the web process ended.
 */
export const PAGE_LOAD = { pageLoad: true } as const;
export const showWindowAtLoad = () => windowCommand("show", PAGE_LOAD);
export const focusWindowAtLoad = () => windowCommand("set_focus", PAGE_LOAD);
export const hideWindow = () => windowCommand("hide");
export const minimizeWindow = () => windowCommand("minimize");
export const startDragging = () => windowCommand("start_dragging");
export const isAlwaysOnTop = () => windowCommand<boolean>("is_always_on_top");
export const setAlwaysOnTop = (value: boolean) => windowCommand("set_always_on_top", { value });

export const enableAutostart = () => invoke("plugin:autostart|enable");
