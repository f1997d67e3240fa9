// Listening to shell events with a clean stop, also when the caller goes away
// before the bridge has confirmed the listener.
import { useEffect, useRef } from "react";
import { errorText, isDesktopShell, listen, type ShellEvent, type ShellEventName } from "./bridge";

/**
 * Starts listening; the returned function stops it, whether or not the bridge
 * has answered yet. Outside the shell it does nothing. A failure is logged with
 * the caller's tag, or handed to the caller's function instead.
 */
export function listenShellEvent<T = unknown>(
  event: ShellEventName,
  handler: (e: ShellEvent<T>) => void,
  tag: string | ((error: unknown) => void) = "[ShellEvent]",
): () => void {
  if (!isDesktopShell()) return () => {};
  let stopped = false;
  let unlisten: (() => void) | undefined;
  listen<T>(event, (e) => {
    if (!stopped) handler(e);
  })
    .then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    })
    .catch((error) => {
      if (typeof tag === "function") tag(error);
      else console.error(`${tag} Failed to listen to ${event}:`, errorText(error));
    });
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/** React form: listens while the component is mounted; the latest handler is called. */
export function useShellEvent<T = unknown>(
  event: ShellEventName,
  handler: (e: ShellEvent<T>) => void,
  tag?: string,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => listenShellEvent<T>(event, (e) => latest.current(e), tag), [event, tag]);
}
