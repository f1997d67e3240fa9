import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, Refusal, removeFakeShell, type CommandReply } from "@/app/shell/testing/fakeShell";
import { formatRecordedHotkey, type RecordedKey } from "./formatRecordedHotkey";
import { HotkeyDialog } from "./HotkeyDialog";
import { TaskHotkeyDialog } from "./TaskHotkeyDialog";
import { SHOW_HOTKEY_DIALOG_KEY } from "./watchHotkeyDialogTriggers";

const noMods = { altKey: false, ctrlKey: false, shiftKey: false, metaKey: false };
const press = (key: string, mods: Partial<RecordedKey> = {}): RecordedKey => ({ ...noMods, key, ...mods });

describe("formatRecordedHotkey", () => {
  const input = document.createElement("input");
  const textarea = document.createElement("textarea");
  it.each<[string, RecordedKey, string | null]>([
    ["Ctrl+Alt+K in fixed order", press("k", { ctrlKey: true, altKey: true }), "Alt+Ctrl+K"],
    ["every modifier", press("a", { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), "Alt+Ctrl+Shift+Win+A"],
    ["K alone keeps recording", press("k"), null],
    ["F12 alone keeps recording", press("F12"), null],
    ["Shift+F12", press("F12", { shiftKey: true }), "Shift+F12"],
    ["Escape becomes Esc", press("Escape", { ctrlKey: true }), "Ctrl+Esc"],
    ["a blank becomes Space", press(" ", { altKey: true }), "Alt+Space"],
    ["Meta is Win", press("e", { metaKey: true }), "Win+E"],
    ["named keys stay as given", press("ArrowUp", { ctrlKey: true }), "Ctrl+ArrowUp"],
    ["the shifted character the browser reports", press("!", { shiftKey: true }), "Shift+!"],
    ["a dead key with a modifier goes to the shell as it is", press("Dead", { altKey: true }), "Alt+Dead"],
    ["Control alone", press("Control", { ctrlKey: true }), null],
    ["Alt alone", press("Alt", { altKey: true }), null],
    ["Meta alone", press("Meta", { metaKey: true }), null],
    ["Fn alone", press("Fn"), null],
    ["AltGr alone, reported with Ctrl+Alt", press("AltGraph", { ctrlKey: true, altKey: true }), null],
    ["a press in a text input", press("k", { ctrlKey: true, target: input }), null],
    ["a press in a text area", press("k", { ctrlKey: true, target: textarea }), null],
  ])("%s", (_name, event, expected) => {
    expect(formatRecordedHotkey(event)).toBe(expected);
  });
});

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <span data-testid="open">{String(open)}</span>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <HotkeyDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

async function openDialog(replies: Record<string, CommandReply> = {}) {
  const shell = installFakeShell({ get_current_hotkey: "Alt+Space", ...replies });
  render(<Harness />);
  await flush();
  return shell;
}

async function startRecording() {
  fireEvent.click(screen.getByRole("button", { name: "Start Recording" }));
  await screen.findByText("Recording... Press your hotkey combination now");
}

const text = (selector: string) => document.querySelector(selector)?.textContent ?? "";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("recording and registering", () => {
  const free = { check_hotkey_conflicts: { has_conflict: false, conflict_type: "unknown", message: "No known conflicts" }, test_hotkey: true };
  const taken = 'Hotkey "Alt+Ctrl+K" is already registered by another application. Please choose a different hotkey.';
  it.each<{ name: string; replies: Record<string, CommandReply>; error: string; commands: string[] }>([
    {
      name: "a system hotkey",
      replies: { check_hotkey_conflicts: { has_conflict: true, conflict_type: "system", message: "Alt+Ctrl+K is a Windows system hotkey" } },
      error: 'Hotkey "Alt+Ctrl+K" is already in use (Alt+Ctrl+K is a Windows system hotkey). Please choose a different hotkey.',
      commands: ["check_hotkey_conflicts"],
    },
    {
      name: "a test that fails",
      replies: { ...free, test_hotkey: false },
      error: taken,
      commands: ["check_hotkey_conflicts", "test_hotkey"],
    },
    {
      name: "a registration another application holds",
      replies: { ...free, register_hotkey: new Refusal("Hotkey Alt+Ctrl+K is already registered by another application.") },
      error: taken,
      commands: ["check_hotkey_conflicts", "test_hotkey", "register_hotkey"],
    },
    {
      name: "the system's other wording of a taken key",
      replies: { ...free, register_hotkey: new Refusal("HotKey already taken") },
      error: taken,
      commands: ["check_hotkey_conflicts", "test_hotkey", "register_hotkey"],
    },
    {
      name: "another registration error",
      replies: { ...free, register_hotkey: new Refusal("Failed to register hotkey: X server refused the key grab") },
      error: "Error registering hotkey: Failed to register hotkey: X server refused the key grab",
      commands: ["check_hotkey_conflicts", "test_hotkey", "register_hotkey"],
    },
    {
      name: "a registration error without text",
      replies: { ...free, register_hotkey: new Refusal("") },
      error: "Error registering hotkey: Unknown error",
      commands: ["check_hotkey_conflicts", "test_hotkey", "register_hotkey"],
    },
    {
      name: "a check that fails",
      replies: { check_hotkey_conflicts: new Refusal("bridge gone") },
      error: "Error checking hotkey: bridge gone",
      commands: ["check_hotkey_conflicts"],
    },
    {
      name: "a test that fails to answer",
      replies: { ...free, test_hotkey: new Refusal("") },
      error: "Error checking hotkey: Unknown error",
      commands: ["check_hotkey_conflicts", "test_hotkey"],
    },
  ])("$name: the error is shown and the current hotkey stays", async ({ replies, error, commands }) => {
    const shell = await openDialog(replies);
    await startRecording();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true, altKey: true });
    await waitFor(() => expect(text("[data-hotkey-error]")).toBe(error));
    expect(shell.commands().slice(3)).toEqual(["stop_hotkey_recording", ...commands]);
    expect(text("[data-hotkey-recorded]")).toBe("Alt+Ctrl+K");
    expect(text("[data-hotkey-current]")).toBe("Alt+Space");
    expect(document.querySelector("[data-hotkey-success]")).toBeNull();
    expect(screen.getByRole("button", { name: "Start Recording" })).toBeEnabled();
  });

  it("a free combination is registered, becomes current, and the success goes after 3 s", async () => {
    const shell = await openDialog(free);
    await startRecording();
    vi.useFakeTimers();
    const keydown = new KeyboardEvent("keydown", { key: "k", ctrlKey: true, altKey: true, cancelable: true });
    const later = vi.fn();
    window.addEventListener("keydown", later);
    act(() => void window.dispatchEvent(keydown));
    window.removeEventListener("keydown", later);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(keydown.defaultPrevented).toBe(true);
    expect(later).not.toHaveBeenCalled();
    expect(shell.calls.slice(3)).toEqual([
      { cmd: "stop_hotkey_recording", args: undefined },
      { cmd: "check_hotkey_conflicts", args: { hotkey: "Alt+Ctrl+K" } },
      { cmd: "test_hotkey", args: { hotkey: "Alt+Ctrl+K" } },
      { cmd: "register_hotkey", args: { hotkey: "Alt+Ctrl+K" } },
    ]);
    expect(text("[data-hotkey-success]")).toBe('Hotkey "Alt+Ctrl+K" successfully registered!');
    expect(text("[data-hotkey-current]")).toBe("Alt+Ctrl+K");
    expect(document.querySelector("[data-hotkey-recorded]")).toBeNull();
    expect(document.querySelector("[data-hotkey-recording]")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(2900));
    expect(document.querySelector("[data-hotkey-success]")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(document.querySelector("[data-hotkey-success]")).toBeNull();
  });

  it("a key without a modifier, or a modifier alone, keeps recording and reaches the page", async () => {
    const shell = await openDialog(free);
    await startRecording();
    const later = vi.fn();
    window.addEventListener("keydown", later);
    fireEvent.keyDown(window, { key: "k" });
    fireEvent.keyDown(window, { key: "Control", ctrlKey: true });
    window.removeEventListener("keydown", later);
    await flush();
    expect(later).toHaveBeenCalledTimes(2);
    expect(shell.commands().slice(3)).toEqual([]);
    expect(document.querySelector("[data-hotkey-recording]")).not.toBeNull();
  });

  it("keys are not recorded before Start Recording", async () => {
    const shell = await openDialog(free);
    fireEvent.keyDown(window, { key: "k", ctrlKey: true, altKey: true });
    await flush();
    expect(shell.commands()).toEqual(["get_current_hotkey", "get_hotkey_binding"]);
  });

  it("follows the shell's recording events", async () => {
    const shell = await openDialog({ test_hotkey: false });
    await startRecording();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await screen.findByRole("alert");
    act(() => shell.fire("recording-started"));
    expect(document.querySelector("[data-hotkey-recording]")).not.toBeNull();
    expect(document.querySelector("[data-hotkey-error]")).toBeNull();
    expect(document.querySelector("[data-hotkey-recorded]")).toBeNull();
    act(() => shell.fire("recording-stopped"));
    expect(document.querySelector("[data-hotkey-recording]")).toBeNull();
    expect(screen.getByRole("button", { name: "Start Recording" })).toBeInTheDocument();
  });

  it("Stop Recording ends it; a refused start shows its error", async () => {
    const shell = await openDialog();
    await startRecording();
    fireEvent.click(screen.getByRole("button", { name: "Stop Recording" }));
    await screen.findByRole("button", { name: "Start Recording" });
    expect(shell.commands().at(-1)).toBe("stop_hotkey_recording");

    removeFakeShell();
    installFakeShell({ start_hotkey_recording: new Refusal("no") });
    fireEvent.click(screen.getByRole("button", { name: "Start Recording" }));
    await waitFor(() => expect(text("[data-hotkey-error]")).toBe("Failed to start recording"));
    expect(document.querySelector("[data-hotkey-recording]")).toBeNull();
  });

  it("closing while recording ends the shell's recording, so its hotkey is back", async () => {
    const shell = await openDialog();
    await startRecording();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await flush();
    expect(screen.getByTestId("open").textContent).toBe("false");
    expect(shell.commands().at(-1)).toBe("stop_hotkey_recording");
    fireEvent.click(screen.getByText("reopen"));
    await flush();
    expect(screen.getByRole("button", { name: "Start Recording" })).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    await flush();
    expect(shell.commands()).not.toContain("check_hotkey_conflicts");
  });

  it("a hidden window ends the recording", async () => {
    const shell = await openDialog();
    await startRecording();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await flush();
    visibility.mockRestore();
    expect(shell.commands().at(-1)).toBe("stop_hotkey_recording");
    expect(document.querySelector("[data-hotkey-recording]")).toBeNull();
  });

  it("a shell that never answers leaves the dialog usable", async () => {
    const shell = await openDialog({ ...free, test_hotkey: () => new Promise(() => {}) });
    await startRecording();
    fireEvent.keyDown(window, { key: "k", ctrlKey: true, altKey: true });
    await flush();
    expect(text("[data-hotkey-recorded]")).toBe("Alt+Ctrl+K");
    await startRecording();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await flush();
    expect(screen.getByTestId("open").textContent).toBe("false");
    expect(shell.commands().at(-1)).toBe("stop_hotkey_recording");
  });

  it("outside the shell nothing is sent", async () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole("button", { name: "Start Recording" }));
    await waitFor(() => expect(text("[data-hotkey-error]")).toBe("Failed to start recording"));
  });
});

describe("current hotkey and Reset", () => {
  const reset = () => screen.queryByTitle("Reset to default (Alt+Space)");

  it("shows the shell's hotkey; Reset is there only while it is not Alt+Space", async () => {
    await openDialog({ get_current_hotkey: "Ctrl+Shift+F1" });
    expect(text("[data-hotkey-current]")).toBe("Ctrl+Shift+F1");
    expect(reset()).not.toBeNull();
    cleanup();
    removeFakeShell();
    await openDialog();
    expect(reset()).toBeNull();
  });

  it("a null answer leaves the shown hotkey", async () => {
    await openDialog({ get_current_hotkey: null });
    expect(text("[data-hotkey-current]")).toBe("Alt+Space");
  });

  it("Reset registers Alt+Space and says so for 3 s", async () => {
    const shell = await openDialog({ get_current_hotkey: "Ctrl+K" });
    vi.useFakeTimers();
    fireEvent.click(reset()!);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(shell.calls.at(-1)).toEqual({ cmd: "register_hotkey", args: { hotkey: "Alt+Space" } });
    expect(text("[data-hotkey-current]")).toBe("Alt+Space");
    expect(text("[data-hotkey-success]")).toBe("Hotkey reset to Alt+Space");
    expect(reset()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(document.querySelector("[data-hotkey-success]")).toBeNull();
  });

  it("a failed Reset shows the shell's error and keeps the hotkey", async () => {
    await openDialog({ get_current_hotkey: "Ctrl+K", register_hotkey: new Refusal("Failed to register hotkey: busy") });
    fireEvent.click(reset()!);
    await waitFor(() => expect(text("[data-hotkey-error]")).toBe("Failed to reset hotkey: Failed to register hotkey: busy"));
    expect(text("[data-hotkey-current]")).toBe("Ctrl+K");
  });
});

describe("who holds the hotkey", () => {
  it.each<{ name: string; binding: CommandReply; shown: string | null }>([
    { name: "this program's own grab", binding: { owner: "program" }, shown: null },
    {
      name: "the desktop, with the trigger it reports",
      binding: { owner: "desktop", trigger: "Meta+T", settingsPlace: "System Settings → Shortcuts" },
      shown: "The desktop holds this hotkey and reports it as Meta+T. To change it, use System Settings → Shortcuts.",
    },
    {
      name: "the desktop, before it has bound a key",
      binding: { owner: "desktop", trigger: null, settingsPlace: "System Settings → Shortcuts" },
      shown: "The desktop holds this hotkey and has not bound a key to it yet. To change it, use System Settings → Shortcuts.",
    },
    {
      name: "nobody: the desktop takes no global key",
      binding: { owner: "nobody", message: "Bind the command: nv-task-manager --toggle", command: "nv-task-manager --toggle" },
      shown: "Bind the command: nv-task-manager --toggle",
    },
    { name: "a shell that cannot tell", binding: new Refusal("Command get_hotkey_binding not found"), shown: null },
  ])("$name", async ({ binding, shown }) => {
    await openDialog({ get_hotkey_binding: binding });
    await flush();
    const line = document.querySelector("[data-hotkey-binding]");
    expect(line?.textContent ?? null).toBe(shown);
    expect(screen.getByRole("button", { name: "Start Recording" })).toBeEnabled();
  });
});

describe("TaskHotkeyDialog triggers", () => {
  const isOpen = () => screen.queryByText("Change Hotkey") !== null;

  it("a flag stored before mount opens the dialog within 100 ms and is removed", async () => {
    vi.useFakeTimers();
    installFakeShell();
    localStorage.setItem(SHOW_HOTKEY_DIALOG_KEY, "true");
    render(<TaskHotkeyDialog />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(isOpen()).toBe(true);
    expect(localStorage.getItem(SHOW_HOTKEY_DIALOG_KEY)).toBeNull();
    expect(console.log).toHaveBeenCalledWith("[APP/PAGE] hotkeyDialogOpen changed to:", true);

    // Later flags are found by the check every 100 ms.
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(isOpen()).toBe(false);
    localStorage.setItem(SHOW_HOTKEY_DIALOG_KEY, "true");
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(isOpen()).toBe(true);
    expect(localStorage.getItem(SHOW_HOTKEY_DIALOG_KEY)).toBeNull();
  });

  it.each([
    ["the page event", () => window.dispatchEvent(new CustomEvent("show-hotkey-dialog"))],
    ["the shell event", (shell: ReturnType<typeof installFakeShell>) => shell.fire("show-hotkey-dialog")],
  ])("%s opens it", async (_name, trigger) => {
    const shell = installFakeShell();
    render(<TaskHotkeyDialog />);
    await flush();
    act(() => void trigger(shell));
    expect(isOpen()).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(isOpen()).toBe(false);
  });

  it("the page event removes the stored flag", async () => {
    installFakeShell();
    render(<TaskHotkeyDialog />);
    localStorage.setItem(SHOW_HOTKEY_DIALOG_KEY, "pending");
    act(() => void window.dispatchEvent(new CustomEvent("show-hotkey-dialog")));
    expect(localStorage.getItem(SHOW_HOTKEY_DIALOG_KEY)).toBeNull();
  });

  it("in a browser nothing opens it", async () => {
    vi.useFakeTimers();
    localStorage.setItem(SHOW_HOTKEY_DIALOG_KEY, "true");
    render(<TaskHotkeyDialog />);
    window.dispatchEvent(new CustomEvent("show-hotkey-dialog"));
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(isOpen()).toBe(false);
    expect(localStorage.getItem(SHOW_HOTKEY_DIALOG_KEY)).toBe("true");
  });
});
