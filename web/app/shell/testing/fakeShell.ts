// A stand-in for the bridge the shell injects, for unit tests.
import type { Q7Shell, ShellEvent } from "../bridge";

export type CommandReply = unknown | ((args: Record<string, unknown> | undefined) => unknown);

export interface FakeShell extends Q7Shell {
  /** Every command in the order it was sent, with its arguments. */
  calls: { cmd: string; args?: Record<string, unknown> }[];
  /** Command names in the order they were sent. */
  commands(): string[];
  /** Sends a shell event to the page's listeners. */
  fire(event: string, payload?: unknown): void;
}

/** A reply that makes the command fail with the given error text. */
export class Refusal {
  constructor(readonly text: string) {}
}

/**
 * `replies` maps a command name to its result, to a function of the
 * arguments, or to a Refusal. Unknown commands resolve null.
 */
export function fakeShell(replies: Record<string, CommandReply> = {}): FakeShell {
  const listeners = new Map<string, Set<(e: ShellEvent) => void>>();
  const calls: FakeShell["calls"] = [];
  return {
    calls,
    commands: () => calls.map((c) => c.cmd),
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const reply = replies[cmd];
      const value = typeof reply === "function" ? (reply as (a: typeof args) => unknown)(args) : reply;
      // The real bridge rejects with the error text as a plain string.
      if (value instanceof Refusal) return Promise.reject(value.text);
      return Promise.resolve(value === undefined ? null : value);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => set.delete(handler));
    },
    emit(event, payload) {
      listeners.get(event)?.forEach((h) => h({ event, payload }));
      return Promise.resolve();
    },
    fire(event, payload) {
      listeners.get(event)?.forEach((h) => h({ event, payload }));
    },
  };
}

/** Installs a fake bridge on the test's window; returns it. */
export function installFakeShell(replies: Record<string, CommandReply> = {}): FakeShell {
  const shell = fakeShell(replies);
  window.__Q7_SHELL__ = shell;
  return shell;
}

export function removeFakeShell(): void {
  delete window.__Q7_SHELL__;
}
