"use client";
import * as React from "react";
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  closestCorners,
  useDroppable,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragOverEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { GripVertical } from "lucide-react";
import { cn } from "@/app/components/ui/cn";
import { taskDragAnnouncements } from "./dragAnnouncements";
import { PinIcon } from "./icons";
import { defaultLinkOpener, type LinkOpener } from "./links";
import { EMPTY_LIST_PREFIX, groupTasksByList, resolveDrop, sortTasksForDisplay } from "./order";
import { SortableTaskItem, TaskText } from "./SortableTaskItem";
import type { Task, TaskList } from "./types";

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
}

/** More than 5 px of movement starts a pointer drag. */
export const POINTER_ACTIVATION = { distance: 5 };

export function useTaskSensors() {
  return useSensors(
    useSensor(PointerSensor, { activationConstraint: POINTER_ACTIVATION }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
}

export function EmptyListDropZone({ listId }: { listId: string }) {
  const { setNodeRef, isOver } = useDroppable({
    id: `${EMPTY_LIST_PREFIX}${listId}`,
    data: { type: "empty-list", listId },
  });
  return (
    <div
      ref={setNodeRef}
      data-empty-list={listId}
      className={cn(
        "h-[2rem] rounded-[0.375rem] border border-dashed text-center text-[0.75rem] leading-[2rem] text-gray-400",
        isOver ? "border-orange-400 bg-orange-100 dark:bg-orange-900/30" : "border-gray-200 dark:border-border",
      )}
    >
      Drop tasks here
    </div>
  );
}

const EMPTY_SET: ReadonlySet<string> = new Set();

export function TaskListDnd(props: TaskListDndProps) {
  const { tasks, groupByList, lists, editingTask, editText, hoveredTaskId } = props;
  const reminderIds = props.reminderTaskIds ?? EMPTY_SET;
  const openLink = props.openLink ?? defaultLinkOpener;
  const sensors = useTaskSensors();
  const [activeId, setActiveId] = React.useState<string | null>(null);
  const [overId, setOverId] = React.useState<string | null>(null);

  const tasksRef = React.useRef(tasks);
  tasksRef.current = tasks;
  const propsRef = React.useRef(props);
  propsRef.current = props;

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

  const renderRow = (task: Task) => (
    <SortableTaskItem
      key={task.id}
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

  // The sort and the grouping follow the tasks and lists only, not the editor or hover state.
  const { getListName, defaultListLabel, showEmptyLists } = props;
  const groups = React.useMemo(
    () => (groupByList ? groupTasksByList(tasks, lists, showEmptyLists, getListName, defaultListLabel) : []),
    [groupByList, tasks, lists, showEmptyLists, getListName, defaultListLabel],
  );
  const zones = React.useMemo(() => {
    if (groupByList) return { pinned: [], unpinned: [] };
    const ordered = sortTasksForDisplay(tasks);
    return { pinned: ordered.filter((task) => task.isPinned), unpinned: ordered.filter((task) => !task.isPinned) };
  }, [groupByList, tasks]);

  const announcements = React.useMemo(
    () => taskDragAnnouncements(() => tasksRef.current, (id) => propsRef.current.getListName(id)),
    [],
  );
  const activeTask = activeId ? tasks.find((task) => task.id === activeId) : undefined;
  const dndProps = {
    accessibility: { announcements },
    sensors,
    collisionDetection: closestCorners,
    onDragStart,
    onDragOver,
    onDragEnd,
    onDragCancel,
  };

  if (groupByList) {
    if (groups.length === 0) return <div data-task-area="grouped" />;
    return (
      <DndContext {...dndProps}>
        <div data-task-area="grouped" className="flex flex-col gap-[0.75rem]">
          {groups.map((group) => (
            <section key={group.key} data-group={group.listId ?? ""}>
              <button
                type="button"
                className="task-group-label mb-[0.25rem] text-[0.75rem] font-medium text-muted-foreground hover:underline"
                onClick={() => group.listId && props.onListSelect(group.listId)}
              >
                {group.label} ({group.tasks.length})
              </button>
              {group.tasks.length === 0 && group.listId ? (
                <EmptyListDropZone listId={group.listId} />
              ) : (
                <SortableContext items={group.tasks.map((task) => task.id)} strategy={verticalListSortingStrategy}>
                  <div className="flex flex-col gap-[0.25rem]">{group.tasks.map(renderRow)}</div>
                </SortableContext>
              )}
            </section>
          ))}
        </div>
        <DragOverlay>
          {activeTask ? (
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
          ) : null}
        </DragOverlay>
      </DndContext>
    );
  }

  if (tasks.length === 0) {
    return (
      <div data-task-area="zones" className="py-[1rem] text-center text-[0.875rem] text-muted-foreground">
        No tasks yet
      </div>
    );
  }
  const { pinned, unpinned } = zones;
  const overlayFor = (zone: Task[]) => {
    const task = activeTask && zone.some((item) => item.id === activeTask.id) ? activeTask : undefined;
    if (!task) return null;
    return (
      <div
        className={cn(
          "task-item-spacing flex items-center gap-[0.5rem] rounded-[0.375rem] px-[0.25rem] shadow-md",
          task.isPinned ? "bg-pinned-row border-pinned" : "bg-gray-100 dark:bg-gray-800",
        )}
      >
        <GripVertical className="h-[0.875rem] w-[0.875rem] text-gray-400" />
        <span className="h-[1rem] w-[1rem] rounded-[0.125rem] border border-gray-300" />
        <span className="text-primary min-w-0 flex-1 truncate text-[0.875rem]" dir="auto">
          <TaskText text={task.text} openLink={openLink} />
        </span>
        {task.isPinned && <PinIcon isPinned size="small" />}
      </div>
    );
  };
  return (
    <div data-task-area="zones" className="flex flex-col gap-[0.75rem]">
      {pinned.length > 0 && (
        <DndContext {...dndProps}>
          <section data-zone="pinned">
            <div className="pinned-label mb-[0.25rem] text-[0.75rem] font-medium text-muted-foreground">
              Pinned Tasks ({pinned.length})
            </div>
            <SortableContext items={pinned.map((task) => task.id)} strategy={verticalListSortingStrategy}>
              <div className="flex flex-col gap-[0.25rem]">{pinned.map(renderRow)}</div>
            </SortableContext>
          </section>
          <DragOverlay>{overlayFor(pinned)}</DragOverlay>
        </DndContext>
      )}
      {unpinned.length > 0 && (
        <DndContext {...dndProps}>
          <section data-zone="unpinned">
            <div className="pinned-label mb-[0.25rem] text-[0.75rem] font-medium text-muted-foreground">Tasks</div>
            <SortableContext items={unpinned.map((task) => task.id)} strategy={verticalListSortingStrategy}>
              <div className="flex flex-col gap-[0.25rem]">{unpinned.map(renderRow)}</div>
            </SortableContext>
          </section>
          <DragOverlay>{overlayFor(unpinned)}</DragOverlay>
        </DndContext>
      )}
    </div>
  );
}
