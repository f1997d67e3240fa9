import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as React from "react";
import { ThemeProvider } from "@/app/providers/ThemeProvider";
import { installFakeShell, Refusal } from "@/app/shell/testing/fakeShell";
import { makeList } from "@/app/tasks/testing";
import { SettingsMenu, type SettingsMenuProps } from "./SettingsMenu";
import { createSettingsSync } from "./settingsSync";
import { FakeSettingsTable, recordingLog } from "./testing";

const CODE = "Ab3dEf7hJk9mNp2q";

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = "";
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
});

afterEach(() => {
  cleanup();
  delete window.__Q7_SHELL__;
  vi.unstubAllGlobals();
});

function renderMenu(props: Partial<SettingsMenuProps> = {}) {
  const save = vi.fn(() => Promise.resolve());
  const all: SettingsMenuProps = {
    groupByList: true,
    showEmptyLists: true,
    onGroupByListChange: vi.fn(),
    onShowEmptyListsChange: vi.fn(),
    saveSettings: save,
    ...props,
  };
  const result = render(
    <ThemeProvider>
      <SettingsMenu {...all} />
    </ThemeProvider>,
  );
  return { ...result, save, props: all };
}

async function openMenu() {
  const user = userEvent.setup();
  await user.click(screen.getByRole("button", { name: "Settings" }));
  await screen.findByRole("menu");
  return user;
}

function itemTexts(): string[] {
  return screen.getAllByRole("menuitem").map((item) => item.textContent ?? "");
}

function item(name: string | RegExp): HTMLElement {
  return screen.getByRole("menuitem", { name });
}

describe("menu rows", () => {
  it.each([
    {
      name: "first load, outside the shell, no code",
      stored: {},
      props: {},
      rows: [
        "System Theme",
        "Font Size: Medium",
        "Disable Undo",
        "Hide List View",
        "Hide Empty Lists",
        "Hide Task Box",
        "Go Offline",
        "Create Sync Code",
        "Join with Code",
        "AES-256 / E2EE encrypted",
      ],
    },
    {
      name: "switched settings inside the shell, with a code, offline",
      stored: { theme: "light", fontSize: "large", yoloMode: "true", hideTaskBox: "true", stayOnTop: "true", reminderNotifications: "false" },
      props: { shell: true, currentSyncCode: CODE, groupByList: false, showEmptyLists: false, isOnline: false },
      rows: [
        "Light Theme",
        "Font Size: Large",
        "Enable Undo",
        "Show List View",
        "Show Empty Lists",
        "Show Task Box",
        "Go Online",
        "Stay on Top",
        "Disable Notifications",
        "Sync Now",
        "Show Code",
        "Copy Code",
        "Email Code",
        "Disconnect",
        "AES-256 / E2EE encrypted",
      ],
    },
    {
      name: "an unknown stored font size shows no size name",
      stored: { fontSize: "huge", theme: "dark" },
      props: {},
      rows: ["Dark Theme", "Font Size: "],
    },
  ])("$name", async ({ stored, props, rows }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const { shell, ...rest } = props as { shell?: boolean } & Partial<SettingsMenuProps>;
    if (shell) installFakeShell();
    renderMenu(rest);
    await openMenu();
    const texts = itemTexts();
    if (rows.length >= 10) expect(texts).toEqual(rows);
    else expect(texts.slice(0, rows.length)).toEqual(rows);
    expect(screen.getByText("v2.5.0")).toBeInTheDocument();
  });

  it.each([
    { props: { currentList: makeList({ id: "L1" }) }, listView: true, emptyLists: false },
    { props: { groupByList: false }, listView: false, emptyLists: true },
    { props: {}, listView: false, emptyLists: false },
  ])("disabled rows with $props", async ({ props, listView, emptyLists }) => {
    const { props: given } = renderMenu(props);
    const user = await openMenu();
    const listRow = item(/List View/);
    const emptyRow = item(/Empty Lists/);
    expect(listRow.hasAttribute("data-disabled")).toBe(listView);
    expect(emptyRow.hasAttribute("data-disabled")).toBe(emptyLists);
    await user.click(listRow).catch(() => undefined);
    await user.click(emptyRow).catch(() => undefined);
    expect(given.onGroupByListChange).toHaveBeenCalledTimes(listView ? 0 : 1);
    expect(given.onShowEmptyListsChange).toHaveBeenCalledTimes(emptyLists ? 0 : 1);
  });
});

describe("switching settings", () => {
  it("cycles theme and font size, stays open, stores and saves each change", async () => {
    localStorage.setItem("theme", "light");
    const { save } = renderMenu({ currentSyncCode: CODE });
    const user = await openMenu();
    for (const expected of ["Dark Theme", "System Theme", "Light Theme"]) {
      await user.click(item(/Theme$/));
      expect(item(/Theme$/)).toHaveTextContent(expected);
    }
    await user.click(item(/Font Size/));
    expect(item(/Font Size/)).toHaveTextContent("Font Size: Large");
    await user.click(item(/Font Size/));
    expect(item(/Font Size/)).toHaveTextContent("Font Size: Small");
    expect(localStorage.getItem("fontSize")).toBe("small");
    expect(document.documentElement.classList.contains("font-size-small")).toBe(true);
    expect(document.documentElement.classList.contains("font-size-large")).toBe(false);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(save.mock.calls).toEqual([
      [CODE, { theme: "dark" }],
      [CODE, { theme: "system" }],
      [CODE, { theme: "light" }],
      [CODE, { fontSize: "large" }],
      [CODE, { fontSize: "small" }],
    ]);
  });

  it("undo and task box flip their stored texts and root class", async () => {
    const { save } = renderMenu({ currentSyncCode: CODE });
    const user = await openMenu();
    await user.click(item("Disable Undo"));
    expect(localStorage.getItem("yoloMode")).toBe("true");
    expect(item("Enable Undo")).toBeInTheDocument();
    await user.click(item("Hide Task Box"));
    expect(localStorage.getItem("hideTaskBox")).toBe("true");
    expect(document.documentElement.classList.contains("hide-task-box")).toBe(true);
    await user.click(item("Show Task Box"));
    expect(document.documentElement.classList.contains("hide-task-box")).toBe(false);
    expect(save.mock.calls).toEqual([
      [CODE, { undoDelete: false }],
      [CODE, { hideTaskBox: true }],
      [CODE, { hideTaskBox: false }],
    ]);
  });

  it("three quick clicks over the real settings sync end in one row holding all three", async () => {
    const table = new FakeSettingsTable();
    const sync = createSettingsSync({ table, log: recordingLog() });
    renderMenu({ currentSyncCode: CODE, saveSettings: sync.saveSettingsToDatabase });
    const user = await openMenu();
    await user.click(item(/Theme$/));
    await user.click(item(/Font Size/));
    await user.click(item("Disable Undo"));
    await waitFor(() => expect(table.writes).toHaveLength(3));
    expect(table.row(CODE)).toMatchObject({ theme: "light", font_size: "large", undo_delete: false });
  });

  it("the encryption row opens the help on the data-protection tab", async () => {
    const seen: string[] = [];
    const onTab = (e: Event) => seen.push(`setHelpTab:${(e as CustomEvent).detail}`);
    const onOpen = () => seen.push("openHelpDialog");
    window.addEventListener("setHelpTab", onTab);
    window.addEventListener("openHelpDialog", onOpen);
    renderMenu();
    const user = await openMenu();
    await user.click(item("AES-256 / E2EE encrypted"));
    window.removeEventListener("setHelpTab", onTab);
    window.removeEventListener("openHelpDialog", onOpen);
    expect(seen).toEqual(["setHelpTab:dataprotection", "openHelpDialog"]);
  });
});

describe("inside the shell", () => {
  it("applies the stored stay-on-top at first render and flips it", async () => {
    localStorage.setItem("stayOnTop", "true");
    const shell = installFakeShell();
    const { save } = renderMenu({ currentSyncCode: CODE });
    await waitFor(() => expect(shell.calls).toContainEqual({ cmd: "plugin:window|set_always_on_top", args: { value: true } }));
    const user = await openMenu();
    await user.click(item("Stay on Top"));
    expect(item("Not on Top")).toBeInTheDocument();
    expect(localStorage.getItem("stayOnTop")).toBe("false");
    expect(shell.calls.at(-1)).toEqual({ cmd: "plugin:window|set_always_on_top", args: { value: false } });
    expect(save).not.toHaveBeenCalled();
  });

  it("a refused always-on-top change keeps the stored value and logs", async () => {
    const shell = installFakeShell({ "plugin:window|set_always_on_top": new Refusal("window gone") });
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderMenu();
    const user = await openMenu();
    await user.click(item("Not on Top"));
    await waitFor(() => expect(errors).toHaveBeenCalledWith("[StayOnTop] Failed to set:", "window gone"));
    expect(localStorage.getItem("stayOnTop")).toBe("true");
    expect(shell.commands().filter((c) => c.endsWith("set_always_on_top"))).toHaveLength(2);
    errors.mockRestore();
  });

  it("notifications: stores the state, tells the page and renews the row", async () => {
    installFakeShell();
    const details: unknown[] = [];
    const listener = (e: Event) => details.push((e as CustomEvent).detail);
    window.addEventListener("reminderNotificationsChanged", listener);
    const { save } = renderMenu({ currentSyncCode: CODE });
    const user = await openMenu();
    await user.click(item("Enable Notifications"));
    await user.click(item("Disable Notifications"));
    window.removeEventListener("reminderNotificationsChanged", listener);
    expect(details).toEqual([false, true]);
    expect(localStorage.getItem("reminderNotifications")).toBe("true");
    expect(save.mock.calls).toEqual([
      [CODE, {}],
      [CODE, {}],
    ]);
  });
});

describe("sync rows", () => {
  it("show, copy for two seconds, and the page's callbacks", async () => {
    const onSyncClick = vi.fn();
    const onDisconnect = vi.fn();
    vi.stubGlobal("isSecureContext", true);
    renderMenu({ currentSyncCode: CODE, onSyncClick, onDisconnect });
    const user = await openMenu();
    await user.click(item("Show Code"));
    expect(screen.getByText("Ab3d-Ef7h-Jk9m-Np2q")).toBeInTheDocument();
    await user.click(item("Copy Code"));
    expect(await navigator.clipboard.readText()).toBe("Ab3d-Ef7h-Jk9m-Np2q");
    expect(await screen.findByRole("menuitem", { name: "Copied!" })).toBeInTheDocument();
    await waitFor(() => expect(item("Copy Code")).toBeInTheDocument(), { timeout: 5_000 });
    await user.click(item("Sync Now"));
    await user.click(item("Disconnect"));
    expect(onSyncClick).toHaveBeenCalledTimes(1);
    expect(onDisconnect).toHaveBeenCalledTimes(1);
  });

  it("without a code both rows open the sync code dialog; with one, Email Code opens the e-mail dialog", async () => {
    const opened: string[] = [];
    const onOpen = (e: Event) => opened.push(e.type);
    window.addEventListener("openSyncCodeDialog", onOpen);
    const { rerender, props } = renderMenu();
    const user = await openMenu();
    await user.click(item("Create Sync Code"));
    await user.click(item("Join with Code"));
    window.removeEventListener("openSyncCodeDialog", onOpen);
    expect(opened).toEqual(["openSyncCodeDialog", "openSyncCodeDialog"]);
    rerender(
      <ThemeProvider>
        <SettingsMenu {...props} currentSyncCode={CODE} />
      </ThemeProvider>,
    );
    await user.click(item("Email Code"));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("the shown code row is remembered across closing the menu", async () => {
    renderMenu({ currentSyncCode: CODE });
    const user = await openMenu();
    await user.click(item("Show Code"));
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    await act(async () => {
      await user.click(screen.getByRole("button", { name: "Settings" }));
    });
    expect(await screen.findByRole("menuitem", { name: "Hide Code" })).toBeInTheDocument();
  });
});
