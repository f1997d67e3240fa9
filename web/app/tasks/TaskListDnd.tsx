"use client";
import * as React from "react";
import type { DragEndEvent, DragOverEvent, DragStartEvent } from "@dnd-kit/core";
import { GripVertical } from "lucide-react";
import { cn } from "@/app/components/ui/cn";
import { taskDragAnnouncements } from "./dragAnnouncements";
import { PinIcon } from "./icons";
import { defaultLinkOpener, type LinkOpener } from "./links";
import { EMPTY_LIST_PREFIX, groupTasksByList, resolveDrop, sortTasksForDisplay } from "./order";
import { useDragKit } from "./dragKit";
import { EmptyListZone } from "./EmptyListZone";
import { StaticTaskItem, TaskText } from "./TaskRow";
import type { Task, TaskList } from "./types";
import { useListWindow, usePaintedOnce, windowSections } from "./windowing";

export interface TaskListDndProps {
  tasks: Task[];
  groupByList: boolean;
  showEmptyLists: boolean;
  lists: TaskList[];
  editingTask: string | null;
  editText: string;
  hoveredTaskId: string | null;
  setHoveredTaskId: (id: string | null) => void;
  reminderTaskIds?: ReadonlySet<string>;
  onReminderClick?: (task: Task) => void;
  getListName: (id: string) => string;
  defaultListLabel: string;
  onTasksReorder: (tasks: Task[]) => void;
  onTaskListChange: (taskId: string, listId: string) => void;
  onComplete: (id: string) => void;
  onPin: (id: string) => void;
  onEditStart: (id: string) => void;
  onEditChange: (text: string) => void;
  onEditSave: (id: string) => void;
  onEditCancel: () => void;
  onListSelect: (listId: string) => void;
  openLink?: LinkOpener;
  /** Classes of the scroller (its place in the page layout). */
  className?: string;
}

const EMPTY_SET: ReadonlySet<string> = new Set();

/** One drag area's part of the list: a group of the grouped view, or a zone. */
interface Section {
  key: string;
  /** The group's list id (the last group: ""), or the zone. */
  attrs: { "data-group": string } | { "data-zone": "pinned" | "unpinned" };
  ids: string[];
}

type AreaItem =
  | { kind: "label"; key: string; section: Section; text: string; className: string; listId: string | null }
  | { kind: "row"; key: string; section: Section; task: Task; last: boolean }
  | { kind: "drop"; key: string; section: Section; listId: string; last: boolean };

// Sizes before an item is measured, as the page draws them with one line of text:
// an item that measures at its estimate moves nothing after it, so the list is laid
// out once. Wrapped or larger text is measured once rendered.
const ESTIMATE = { label: 28, groupLabel: 29, row: 36, lastRow: 44, drop: 44 } as const;

function estimateOf(item: AreaItem | undefined, grouped: boolean): number {
  if (!item) return ESTIMATE.row;
  if (item.kind === "label") return grouped ? ESTIMATE.groupLabel : ESTIMATE.label;
  if (item.kind === "drop") return ESTIMATE.drop;
  return item.last ? ESTIMATE.lastRow : ESTIMATE.row;
}

function groupedItems(groups: ReturnType<typeof groupTasksByList>): AreaItem[] {
  const items: AreaItem[] = [];
  for (const group of groups) {
    const section: Section = { key: group.key, attrs: { "data-group": group.listId ?? "" }, ids: group.tasks.map((task) => task.id) };
    items.push({
      kind: "label",
      key: `l:${group.key}`,
      section,
      text: `${group.label} (${group.tasks.length})`,
      className: "task-group-label hover:underline",
      listId: group.listId,
    });
    if (group.tasks.length === 0 && group.listId) {
      items.push({ kind: "drop", key: `d:${group.key}`, section, listId: group.listId, last: true });
    }
    group.tasks.forEach((task, index) => {
      items.push({ kind: "row", key: `t:${task.id}`, section, task, last: index === group.tasks.length - 1 });
    });
  }
  return items;
}

function zoneItems(pinned: Task[], unpinned: Task[]): AreaItem[] {
  const items: AreaItem[] = [];
  const zone = (name: "pinned" | "unpinned", tasks: Task[], text: string) => {
    if (tasks.length === 0) return;
    const section: Section = { key: name, attrs: { "data-zone": name }, ids: tasks.map((task) => task.id) };
    items.push({ kind: "label", key: `l:${name}`, section, text, className: "pinned-label", listId: null });
    tasks.forEach((task, index) => items.push({ kind: "row", key: `t:${task.id}`, section, task, last: index === tasks.length - 1 }));
  };
  zone("pinned", pinned, `Pinned Tasks (${pinned.length})`);
  zone("unpinned", unpinned, "Tasks");
  return items;
}

interface Area {
  items: AreaItem[];
  /** The index of the item with this key; the lookup table is built at the first call. */
  indexOfKey: (key: string) => number | undefined;
}

function buildArea(
  groupByList: boolean,
  tasks: readonly Task[],
  lists: readonly TaskList[],
  showEmptyLists: boolean,
  getListName: (id: string) => string,
  defaultListLabel: string,
): Area {
  let items: AreaItem[];
  if (groupByList) items = groupedItems(groupTasksByList(tasks, lists, showEmptyLists, getListName, defaultListLabel));
  else {
    const ordered = sortTasksForDisplay(tasks);
    items = zoneItems(
      ordered.filter((task) => task.isPinned),
      ordered.filter((task) => !task.isPinned),
    );
  }
  // Only a dragged or edited row is looked up: a list that is just shown never builds the table.
  let byKey: Map<string, number> | null = null;
  const indexOfKey = (key: string) => {
    byKey ??= new Map(items.map((item, index) => [item.key, index]));
    return byKey.get(key);
  };
  return { items, indexOfKey };
}

// The last area derived, with what it came from. A render pass that React throws
// away mounts the list anew, and the pass after it finds the area of the same
// tasks here instead of sorting and grouping them again.
let lastArea: { inputs: unknown[]; area: Area } | null = null;

function areaFor(...inputs: Parameters<typeof buildArea>): Area {
  if (lastArea && inputs.every((input, index) => Object.is(input, lastArea?.inputs[index]))) return lastArea.area;
  const area = buildArea(...inputs);
  lastArea = { inputs, area };
  return area;
}

/** The zones' line when there are no tasks; the grouped view shows its groups (or nothing) instead. */
export function NoTasksLine() {
  return (
    <p data-no-tasks="" className="px-[1rem] py-[1.5rem] text-center text-[0.875rem] text-muted-foreground">
      No tasks yet
    </p>
  );
}

/** A pointer still this long has come to rest. */
const REST_MS = 200;
/** Next to the scroller's edge the list keeps scrolling under a still pointer: that is how a drag reaches far. */
const SCROLL_EDGE_PX = 24;

/**
 * Auto-scroll that leaves the aimed target under the pointer: it stops while an
 * empty list's zone is lit, and while the pointer rests over the rows, away from
 * the scroller's very edge; the next move lets it scroll again.
 */
function useAimedAutoScroll(dragging: boolean, overEmptyList: boolean, scroller: HTMLElement | null) {
  const [resting, setResting] = React.useState(false);
  React.useEffect(() => {
    setResting(false);
    if (!dragging) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onMove = (event: PointerEvent) => {
      setResting(false);
      clearTimeout(timer);
      const { clientX: x, clientY: y } = event;
      timer = setTimeout(() => {
        const box = scroller?.getBoundingClientRect();
        if (!box) return;
        const inside = x >= box.left && x <= box.right && y >= box.top + SCROLL_EDGE_PX && y <= box.bottom - SCROLL_EDGE_PX;
        if (inside) setResting(true);
      }, REST_MS);
    };
    window.addEventListener("pointermove", onMove, { passive: true });
    return () => {
      window.removeEventListener("pointermove", onMove);
      clearTimeout(timer);
    };
  }, [dragging, scroller]);
  const stopped = overEmptyList || resting;
  return React.useMemo(() => ({ canScroll: () => !stopped }), [stopped]);
}

export function TaskListDnd(props: TaskListDndProps) {
  const { tasks, groupByList, lists, editingTask, editText, hoveredTaskId } = props;
  const reminderIds = props.reminderTaskIds ?? EMPTY_SET;
  const openLink = props.openLink ?? defaultLinkOpener;
  const [activeId, setActiveId] = React.useState<string | null>(null);
  const [overId, setOverId] = React.useState<string | null>(null);
  const [scroller, setScroller] = React.useState<HTMLDivElement | null>(null);

  const tasksRef = React.useRef(tasks);
  tasksRef.current = tasks;
  const propsRef = React.useRef(props);
  propsRef.current = props;

  const autoScroll = useAimedAutoScroll(activeId !== null, overId !== null && overId.startsWith(EMPTY_LIST_PREFIX), scroller);

  const onDragStart = React.useCallback((event: DragStartEvent) => setActiveId(String(event.active.id)), []);
  const onDragOver = React.useCallback((event: DragOverEvent) => setOverId(event.over ? String(event.over.id) : null), []);
  const onDragCancel = React.useCallback(() => {
    setActiveId(null);
    setOverId(null);
  }, []);
  const onDragEnd = React.useCallback(
    (event: DragEndEvent) => {
      setActiveId(null);
      setOverId(null);
      const over = event.over
        ? { id: String(event.over.id), data: (event.over.data.current ?? null) as { type?: string; listId?: string } | null }
        : null;
      const result = resolveDrop(String(event.active.id), over, tasksRef.current, groupByList);
      if (result.kind === "move") propsRef.current.onTaskListChange(result.taskId, result.listId);
      else if (result.kind === "reorder") propsRef.current.onTasksReorder(result.tasks);
    },
    [groupByList],
  );

  // The sort and the grouping follow the tasks and lists only, not the editor or hover state.
  const { getListName, defaultListLabel, showEmptyLists } = props;
  const { items, indexOfKey } = React.useMemo(
    () => areaFor(groupByList, tasks, lists, showEmptyLists, getListName, defaultListLabel),
    [groupByList, tasks, lists, showEmptyLists, getListName, defaultListLabel],
  );
  const announcements = React.useMemo(
    () => taskDragAnnouncements(() => tasksRef.current, (id) => propsRef.current.getListName(id)),
    [],
  );

  const keep: number[] = [];
  for (const id of [activeId, editingTask]) {
    const index = id === null ? undefined : indexOfKey(`t:${id}`);
    if (index !== undefined) keep.push(index);
  }
  const painted = usePaintedOnce(items.length > 0);
  // The drag wiring (a context, and hooks in every row that register and measure
  // it) comes in the frame after the list's first: that frame draws the rows only.
  // Its code loads from then on; the rows drag once it is in.
  const kit = useDragKit(painted);
  const draggable = painted && kit !== null;
  const listWindow = useListWindow({
    count: items.length,
    overscan: painted,
    scroller,
    keyAt: React.useCallback((index: number) => items[index]?.key ?? String(index), [items]),
    estimateAt: React.useCallback((index: number) => estimateOf(items[index], groupByList), [items, groupByList]),
    keep,
  });

  const renderItem = (item: AreaItem, index: number) => {
    let content: React.ReactNode;
    if (item.kind === "label") {
      const listId = item.listId;
      content = groupByList ? (
        <button
          type="button"
          className={cn(item.className, "pb-[0.25rem] text-[0.75rem] font-medium text-muted-foreground")}
          onClick={() => listId && props.onListSelect(listId)}
        >
          {item.text}
        </button>
      ) : (
        <div className={cn(item.className, "pb-[0.25rem] text-[0.75rem] font-medium text-muted-foreground")}>{item.text}</div>
      );
    } else if (item.kind === "drop") {
      content = draggable && kit ? <kit.EmptyListDropZone listId={item.listId} /> : <EmptyListZone listId={item.listId} />;
    } else {
      const task = item.task;
      const Row = draggable && kit ? kit.SortableTaskItem : StaticTaskItem;
      content = (
        <Row
          task={task}
          isEditing={editingTask === task.id}
          editText={editingTask === task.id ? editText : ""}
          isHovered={hoveredTaskId === task.id}
          setHoveredTaskId={props.setHoveredTaskId}
          hasReminder={reminderIds.has(task.id)}
          isOver={activeId !== null && overId === task.id && activeId !== task.id}
          onEditStart={props.onEditStart}
          onEditChange={props.onEditChange}
          onEditSave={props.onEditSave}
          onEditCancel={props.onEditCancel}
          onComplete={props.onComplete}
          onPin={props.onPin}
          onReminderClick={props.onReminderClick}
          openLink={openLink}
        />
      );
    }
    // Spacing lives inside the measured box: a section ends with a wider gap.
    const gap = item.kind === "label" ? undefined : item.last ? "pb-[0.75rem]" : "pb-[0.25rem]";
    return (
      <div key={item.key} data-index={index} ref={draggable ? listWindow.measureElement : undefined} className={gap}>
        {content}
      </div>
    );
  };

  const activeTask = activeId ? tasks.find((task) => task.id === activeId) : undefined;
  const overlay = activeTask ? (
    groupByList ? (
      <div
        className="flex items-center gap-[0.5rem] rounded-[0.375rem] border px-[0.5rem] py-[0.25rem] text-[0.875rem] shadow-md"
        style={{ background: "#fefcf6", borderColor: "#f3be7c", color: "#f3be7c" }}
      >
        <GripVertical className="h-[0.875rem] w-[0.875rem]" style={{ color: "#f2aa4f" }} />
        <span className="h-[1rem] w-[1rem] rounded-[0.125rem] border" style={{ borderColor: "#f3be7c" }} />
        <span className="truncate" dir="auto">
          {activeTask.text}
        </span>
      </div>
    ) : (
      <div
        className={cn(
          "task-item-spacing flex items-center gap-[0.5rem] rounded-[0.375rem] px-[0.25rem] shadow-md",
          activeTask.isPinned ? "bg-pinned-row border-pinned" : "bg-gray-100 dark:bg-gray-800",
        )}
      >
        <GripVertical className="h-[0.875rem] w-[0.875rem] text-gray-400" />
        <span className="h-[1rem] w-[1rem] rounded-[0.125rem] border border-gray-300" />
        <span className="text-primary min-w-0 flex-1 truncate text-[0.875rem]" dir="auto">
          <TaskText text={activeTask.text} openLink={openLink} />
        </span>
        {activeTask.isPinned && <PinIcon isPinned size="small" />}
      </div>
    )
  ) : null;

  const area = groupByList ? "grouped" : "zones";
  const shown = windowSections(listWindow.getVirtualItems(), listWindow.getTotalSize(), (index) => items[index].section);
  const taskArea = (
    <div data-task-area={area} data-task-count={tasks.length}>
      {shown.sections.map(({ section, parts }) => {
        const rendered = parts.map((part) =>
          part.kind === "gap" ? (
            <div key={part.key} aria-hidden="true" style={{ height: part.size }} />
          ) : (
            renderItem(items[part.item.index], part.item.index)
          ),
        );
        return (
          <section key={section.key} {...section.attrs}>
            {draggable && kit ? (
              <kit.SortableSection id={section.key} ids={section.ids}>
                {rendered}
              </kit.SortableSection>
            ) : (
              rendered
            )}
          </section>
        );
      })}
      {shown.end > 0 && <div aria-hidden="true" style={{ height: shown.end }} />}
    </div>
  );
  return (
    <div ref={setScroller} data-task-scroll="" className={cn("scrollbar-hide overflow-y-auto", props.className)}>
      {items.length === 0 ? (
        // Grouped with no group to show (no tasks and empty lists hidden, or every task in no group): empty.
        <div data-task-area={area} data-task-count={tasks.length}>
          {!groupByList && <NoTasksLine />}
        </div>
      ) : draggable && kit ? (
        <kit.TaskDragArea
          groupByList={groupByList}
          announcements={announcements}
          autoScroll={autoScroll}
          overlay={overlay}
          onDragStart={onDragStart}
          onDragOver={onDragOver}
          onDragEnd={onDragEnd}
          onDragCancel={onDragCancel}
        >
          {taskArea}
        </kit.TaskDragArea>
      ) : (
        taskArea
      )}
      {/* Room under the last row, so the round add button never covers it. */}
      <div aria-hidden="true" data-add-button-room="" className="h-[5rem]" />
    </div>
  );
}
