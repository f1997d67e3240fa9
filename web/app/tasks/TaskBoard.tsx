"use client";
// The task UI. `TaskBoard` is the whole of it on its own; a page frame mounts the
// pieces instead, inside one `TaskPageProvider`:
//   header: <ShowAllTasksButton/> (or its own logo calling useTaskPage().store.selectList(null)),
//           <TaskHeaderListSelector/>
//   content area: <TaskContent reminderTaskIds onReminderClick/>
//   after the column: <TaskOverlays/> (list manager, undo toast, quick add)
// Services (database writes, sync context, encryption, analytics) come in through
// `deps` or a `store` made beforehand; without them the page runs on local storage.
import * as React from "react";
import { loadedOnFirstOpen } from "@/app/components/loadedOnFirstOpen";
import { defaultLinkOpener, type LinkOpener } from "./links";
import { ListSelector } from "./ListSelector";
import { sortListsByPosition } from "./order";
import { QuickAdd } from "./QuickAdd";
import { TaskInput } from "./TaskInput";
import { TaskListDnd } from "./TaskListDnd";
import { TaskStore, type TaskPageState, type TaskStoreDeps } from "./taskStore";
import type { Task } from "./types";
import { UndoToast, completionMessage } from "./UndoToast";

interface TaskPageContextValue {
  store: TaskStore;
  openLink: LinkOpener;
}

// The list manager's code loads at its first open, or with the dialogs once the page is on screen.
const TaskListManager = loadedOnFirstOpen(() => import("./TaskListManager").then((m) => m.TaskListManager));

const TaskPageContext = React.createContext<TaskPageContextValue | null>(null);
const PENDING_RETRY_MS = 30_000;

export interface TaskPageProviderProps {
  /** Injected services; everything is optional and the page runs on local storage without them. */
  deps?: TaskStoreDeps;
  /** A store made by the caller (the sync engine may need it before render). */
  store?: TaskStore;
  /** Opens a link of a task text; defaults to a new browser window without opener. */
  openLink?: LinkOpener;
  children: React.ReactNode;
}

export function TaskPageProvider({ deps, store: given, openLink = defaultLinkOpener, children }: TaskPageProviderProps) {
  const [store] = React.useState(() => given ?? new TaskStore(deps));
  React.useEffect(() => {
    store.initialize();
    const stopFollowing = store.followOtherTabs(window);
    const retry = () => {
      if (store.hasPendingWrites()) void store.flushPendingWrites();
    };
    const timer = setInterval(retry, PENDING_RETRY_MS);
    const onFlatView = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (detail === true) store.setFlatView(true);
      else if (detail === false) store.setFlatView(false);
    };
    // Writes wait for the next frame; nothing waits past a hide or an unload.
    const flush = () => store.flushSaves();
    // Leaving the page ends any undo time: a completion waiting in it is committed.
    const leave = () => store.commitOnLeave();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flush();
    };
    window.addEventListener("online", retry);
    window.addEventListener("flatViewChanged", onFlatView);
    window.addEventListener("pagehide", leave);
    window.addEventListener("beforeunload", leave);
    document.addEventListener("visibilitychange", onVisibility);
    retry();
    return () => {
      stopFollowing();
      clearInterval(timer);
      window.removeEventListener("online", retry);
      window.removeEventListener("flatViewChanged", onFlatView);
      window.removeEventListener("pagehide", leave);
      window.removeEventListener("beforeunload", leave);
      document.removeEventListener("visibilitychange", onVisibility);
      flush();
    };
  }, [store]);
  const value = React.useMemo(() => ({ store, openLink }), [store, openLink]);
  return <TaskPageContext.Provider value={value}>{children}</TaskPageContext.Provider>;
}

export function useTaskPage(): { store: TaskStore; state: TaskPageState; openLink: LinkOpener } {
  const context = React.useContext(TaskPageContext);
  if (!context) throw new Error("useTaskPage must be used within a TaskPageProvider");
  const state = React.useSyncExternalStore(context.store.subscribe, context.store.getState, context.store.getState);
  return { store: context.store, state, openLink: context.openLink };
}

/** The list drop-down for the page header. */
export function TaskHeaderListSelector() {
  const { store, state } = useTaskPage();
  const currentList = state.taskLists.find((list) => list.id === state.selectedListId) ?? null;
  const taskCount = currentList ? (state.listCounts[currentList.id] ?? 0) : state.tasks.length;
  return (
    <ListSelector
      lists={state.taskLists}
      currentList={currentList}
      onListSelect={(list) => store.selectList(list.id)}
      onManageListsClick={() => store.setManagerOpen(true)}
      taskCount={taskCount}
      listCounts={state.listCounts}
    />
  );
}

export interface TaskContentProps {
  reminderTaskIds?: ReadonlySet<string>;
  /** Given only inside the desktop shell. */
  onReminderClick?: (task: Task) => void;
}

/** The content area: the task input and the scrolling task list. */
export function TaskContent({ reminderTaskIds, onReminderClick }: TaskContentProps) {
  const { store, state, openLink } = useTaskPage();
  const [hoveredTaskId, setHoveredTaskId] = React.useState<string | null>(null);
  const grouped = store.isGrouped(state);
  const shown = React.useMemo(
    () => (state.selectedListId === null ? state.tasks : state.tasks.filter((task) => task.list_id === state.selectedListId)),
    [state.tasks, state.selectedListId],
  );
  const ordered = React.useMemo(() => sortListsByPosition(state.taskLists), [state.taskLists]);
  const lists = state.taskLists;
  const getListName = React.useCallback(
    (id: string) => lists.find((list) => list.id === id)?.name ?? "List",
    [lists],
  );
  const callbacks = React.useMemo(
    () => ({
      onTasksReorder: (tasks: Task[]) => void store.reorderTasks(tasks),
      onTaskListChange: (taskId: string, listId: string) => void store.moveTaskToList(taskId, listId),
      onComplete: (id: string) => store.completeTask(id),
      onPin: (id: string) => store.togglePin(id),
      onEditStart: (id: string) => store.startEdit(id),
      onEditChange: (text: string) => store.changeEditText(text),
      onEditSave: (id: string) => void store.saveTaskEdit(id),
      onEditCancel: () => store.cancelEdit(),
      onListSelect: (id: string) => store.selectList(id),
    }),
    [store],
  );
  return (
    <div className="flex min-h-0 flex-1 flex-col p-[0.5rem]" data-task-page={state.loaded ? "loaded" : "loading"}>
      <TaskInput onAddTask={(text, pinned) => store.addTask(text, pinned)} />
      <TaskListDnd
          className="min-h-0 flex-1"
          tasks={shown}
          groupByList={grouped}
          showEmptyLists={state.showEmptyLists}
          lists={lists}
          editingTask={state.editingTask}
          editText={state.editText}
          hoveredTaskId={hoveredTaskId}
          setHoveredTaskId={setHoveredTaskId}
          reminderTaskIds={reminderTaskIds}
          onReminderClick={onReminderClick}
          getListName={getListName}
          defaultListLabel={ordered[0]?.name ?? "Default List"}
          openLink={openLink}
          {...callbacks}
        />
    </div>
  );
}

/** The list manager, the undo toast and the quick add button with its sheet. */
export function TaskOverlays() {
  const { store, state } = useTaskPage();
  const currentList = state.taskLists.find((list) => list.id === state.selectedListId) ?? null;
  const pending = state.pendingCompletion;
  return (
    <>
      <TaskListManager
        open={state.managerOpen}
        onOpenChange={(open) => store.setManagerOpen(open)}
        lists={state.taskLists}
        onListsChange={(lists) => void store.saveTaskListChanges(lists)}
        onDeleteList={(id) => void store.deleteTaskList(id)}
      />
      {pending && (
        <UndoToast
          subject={pending.task.id}
          message={completionMessage(pending.task.text)}
          onUndo={() => store.undoCompletion()}
          onDismiss={() => store.dismissCompletion(pending.task.id)}
          duration={5000}
        />
      )}
      <QuickAdd
        onAddTask={(text, pinned) => store.addTask(text, pinned)}
        isVisible
        currentList={currentList}
        lists={state.taskLists}
        onListSelect={(id) => store.selectList(id)}
        selectedListId={state.selectedListId}
      />
    </>
  );
}

/** The small "Q7" mark that clears the list selection. */
export function ShowAllTasksButton() {
  const { store } = useTaskPage();
  return (
    <button
      type="button"
      title="Show All Tasks"
      aria-label="Show All Tasks"
      onClick={() => store.selectList(null)}
      className="flex h-[22px] w-[22px] shrink-0 items-center justify-center rounded-[4px] bg-black text-[14px] font-bold text-white"
      style={{ fontFamily: "Consolas, monospace" }}
    >
      Q7
    </button>
  );
}

export interface TaskBoardProps extends TaskContentProps {
  deps?: TaskStoreDeps;
  store?: TaskStore;
  openLink?: LinkOpener;
}

/** The whole task UI on its own: a small header with the list selector, the content area and overlays. */
export function TaskBoard({ deps, store, openLink, ...content }: TaskBoardProps) {
  return (
    <TaskPageProvider deps={deps} store={store} openLink={openLink}>
      <div className="flex h-screen flex-col bg-background text-foreground" data-task-board="">
        <header className="flex items-center gap-[0.5rem] border-b px-[0.5rem] py-[0.25rem]">
          <ShowAllTasksButton />
          <TaskHeaderListSelector />
        </header>
        <TaskContent {...content} />
      </div>
      <TaskOverlays />
    </TaskPageProvider>
  );
}
