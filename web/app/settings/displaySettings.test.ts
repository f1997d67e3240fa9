import { afterEach, describe, expect, it } from "vitest";
import { MemoryStorage } from "@/app/tasks/testing";
import { applyDisplaySettingsAtLoad, listenFlatViewChanged, reminderNotificationsEnabled } from "./displaySettings";

function rootClasses(root: HTMLElement): string[] {
  return [...root.classList].sort();
}

describe("display settings at page load", () => {
  it.each([
    {
      name: "first load ever",
      stored: {},
      classes: ["font-size-medium"],
      loaded: { groupByList: true, showEmptyLists: true, flatView: false },
      after: { groupByList: "true", showEmptyLists: "true" },
    },
    {
      name: "flat view turns the grouped view off without changing the stored switch",
      stored: { groupByList: "true", flatView: "true" },
      classes: ["flat-view", "font-size-medium"],
      loaded: { groupByList: false, showEmptyLists: true, flatView: true },
      after: { groupByList: "true", showEmptyLists: "true" },
    },
    {
      name: "switches off and a hidden task box, large text",
      stored: { groupByList: "false", showEmptyLists: "false", hideTaskBox: "true", fontSize: "large" },
      classes: ["font-size-large", "hide-task-box"],
      loaded: { groupByList: false, showEmptyLists: false, flatView: false },
      after: { groupByList: "false", showEmptyLists: "false" },
    },
    {
      name: "texts other than 'true' count as off; an unknown font size is applied as stored",
      stored: { groupByList: "TRUE", showEmptyLists: "1", flatView: "yes", hideTaskBox: "on", fontSize: "huge" },
      classes: ["font-size-huge"],
      loaded: { groupByList: false, showEmptyLists: false, flatView: false },
      after: { groupByList: "TRUE", showEmptyLists: "1" },
    },
    {
      name: "an empty font size is medium",
      stored: { fontSize: "" },
      classes: ["font-size-medium"],
      loaded: { groupByList: true, showEmptyLists: true, flatView: false },
      after: {},
    },
  ])("$name", ({ stored, classes, loaded, after }) => {
    const storage = new MemoryStorage();
    for (const [key, value] of Object.entries(stored)) storage.setItem(key, value);
    const root = document.createElement("html");
    root.classList.add("font-size-small", "dark");
    expect(applyDisplaySettingsAtLoad(storage, root)).toEqual(loaded);
    expect(rootClasses(root)).toEqual([...classes, "dark"].sort());
    for (const [key, value] of Object.entries(after)) expect(storage.getItem(key)).toBe(value);
  });

  it("a storage that throws still gives the defaults", () => {
    const broken = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      removeItem: () => undefined,
    };
    const root = document.createElement("html");
    expect(applyDisplaySettingsAtLoad(broken, root)).toEqual({ groupByList: true, showEmptyLists: true, flatView: false });
    expect(rootClasses(root)).toEqual(["font-size-medium"]);
  });
});

describe("flatViewChanged", () => {
  let stop: (() => void) | undefined;
  afterEach(() => stop?.());

  it("adds and removes the root class on boolean details only", () => {
    const root = document.createElement("html");
    stop = listenFlatViewChanged(root);
    const send = (detail: unknown) => window.dispatchEvent(new CustomEvent("flatViewChanged", { detail }));
    send(true);
    expect(root.classList.contains("flat-view")).toBe(true);
    send("false");
    send(undefined);
    expect(root.classList.contains("flat-view")).toBe(true);
    send(false);
    expect(root.classList.contains("flat-view")).toBe(false);
  });
});

describe("reminder notifications", () => {
  it.each([
    [null, true],
    ["true", true],
    ["", true],
    ["no", true],
    ["false", false],
  ])("stored %j: on is %s", (value, on) => {
    const storage = new MemoryStorage();
    if (value !== null) storage.setItem("reminderNotifications", value);
    expect(reminderNotificationsEnabled(storage)).toBe(on);
  });
});
