// The page's side of the native bridge. The shell injects `window.__Q7_SHELL__`
// at document start; its presence is how the page knows it runs inside the shell.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export interface Q7Shell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __Q7_SHELL__?: Q7Shell;
  }
}

export const NOT_IN_SHELL = "Not running inside the desktop shell";

export function getShell(): Q7Shell | undefined {
  if (typeof window === "undefined") return undefined;
  const shell = window.__Q7_SHELL__;
  return shell && typeof shell.invoke === "function" ? shell : undefined;
}

export function isDesktopShell(): boolean {
  return getShell() !== undefined;
}

/**
 * Calls a shell command ("open_external") or a framework command
 * ("plugin:window|show"). Rejects with the shell's error text; outside the
 * shell it rejects with NOT_IN_SHELL. The call is sent synchronously, so two
 * calls made one after the other reach the shell in that order.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const shell = getShell();
  if (!shell) return Promise.reject(new Error(NOT_IN_SHELL));
  try {
    return shell.invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Events the shell sends to the page. */
export type ShellEventName =
  | "window-restored"
  | "show-hotkey-dialog"
  | "recording-started"
  | "recording-stopped"
  | "reminder-fired"
  | "reminder-completed"
  // The framework's: the window gained the keyboard focus.
  | "window-focus";

/** Listens to a shell event; resolves with the function that stops listening. */
export function listen<T = unknown>(
  event: ShellEventName,
  handler: (e: ShellEvent<T>) => void,
): Promise<Unlisten> {
  const shell = getShell();
  if (!shell || typeof shell.listen !== "function") return Promise.reject(new Error(NOT_IN_SHELL));
  try {
    return shell.listen(event, handler as (e: ShellEvent) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Error text of a rejected bridge call, which may be a plain string or an Error. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
