import { afterEach, beforeEach, describe, expect, it } from "vitest";
import * as React from "react";
import { act } from "react";
import { hydrateRoot, type Root } from "react-dom/client";
import { renderToString } from "react-dom/server";
import { OnlineMode, OnlineProvider, useOnline } from "@/app/sync/online";
import { TaskPageProvider, useTaskPage } from "@/app/tasks/TaskBoard";
import { TaskStore } from "@/app/tasks/taskStore";
import { MemoryStorage, makeTask } from "@/app/tasks/testing";
import { ThemeProvider, useTheme } from "./ThemeProvider";

// A load as the page sees it: the layout's providers around the page, the store
// loading the stored tasks in an effect after hydration, and beside the page a
// boundary of the framework that is still waiting to hydrate (its data comes later).
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const silent = { log() {}, warn() {}, error() {} };
let onServer = true;
const later = new Promise<never>(() => {});

function FrameworkBoundary() {
  if (!onServer) React.use(later);
  return <span>meta</span>;
}

// The framework's own components sit between the layout and its boundaries.
function FrameworkSegment({ children }: { children: React.ReactNode }) {
  return <div>{children}</div>;
}

let passesWithTasks = 0;
function TaskListProbe() {
  const { state } = useTaskPage();
  if (state.tasks.length > 0) passesWithTasks += 1;
  return <p>{state.tasks.length}</p>;
}

function LayoutReaders() {
  const { isOnline } = useOnline();
  const { theme } = useTheme();
  return <i data-online={String(isOnline)} data-theme={theme} />;
}

let root: Root | null = null;
beforeEach(() => {
  localStorage.clear();
  passesWithTasks = 0;
  onServer = true;
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

describe("a load with stored tasks", () => {
  it.each([
    ["the stored offline mode", false, null],
    ["a stored theme", true, "dark"],
    ["both", false, "light"],
  ])("renders the task list once with the tasks under %s", async (_, startOnline, storedTheme) => {
    const storage = new MemoryStorage();
    storage.setItem("tasks", JSON.stringify([makeTask({ id: "a", text: "one" }), makeTask({ id: "b", text: "two" })]));
    const page = () => (
      <ThemeProvider>
        <OnlineProvider mode={new OnlineMode(new MemoryStorage(), startOnline, silent)}>
          <TaskPageProvider store={new TaskStore({ storage, log: silent })}>
            <LayoutReaders />
            <TaskListProbe />
          </TaskPageProvider>
          <FrameworkSegment>
            <React.Suspense fallback={null}>
              <FrameworkBoundary />
            </React.Suspense>
          </FrameworkSegment>
        </OnlineProvider>
      </ThemeProvider>
    );
    const container = document.createElement("div");
    container.innerHTML = renderToString(page());
    document.body.appendChild(container);
    if (storedTheme) localStorage.setItem("theme", storedTheme);
    onServer = false;
    await act(async () => {
      root = hydrateRoot(container, page());
    });
    expect(container.querySelector("p")?.textContent).toBe("2");
    expect(passesWithTasks).toBe(1);
    // The readers below still get the stored values.
    const readers = container.querySelector("i");
    expect(readers?.dataset.online).toBe(String(startOnline));
    expect(readers?.dataset.theme).toBe(storedTheme ?? "system");
    container.remove();
  });
});
