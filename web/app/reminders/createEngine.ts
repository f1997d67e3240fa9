// The reminder engine wired to the page's storage, database client and shell.
// Its own module: the page loads it (and the engine with it) only once the
// reminders start, after the window's first frame.
import { listenShellEvent } from "../shell/events";
import { databaseClientFor } from "../sync/databaseClient";
import { createReminderDatabase } from "./database";
import { ReminderEngine, type ReminderEngineDeps, type ShellEventListener } from "./engine";
import { nativeReminders } from "./shellCalls";

const listenToShell: ShellEventListener = (event, handler) =>
  listenShellEvent(event, (e) => handler(e.payload), "[useReminder]");

export function createReminderEngine(overrides: Partial<ReminderEngineDeps> = {}): ReminderEngine {
  return new ReminderEngine({
    storage: window.localStorage,
    db: createReminderDatabase(databaseClientFor),
    shell: nativeReminders,
    listen: listenToShell,
    ...overrides,
  });
}
