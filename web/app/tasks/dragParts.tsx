"use client";
// Everything of the task page that needs the drag kit: the sortable task row,
// the list's drag area and its sections, an empty list's drop zone, and the
// list manager's sortable rows. It is loaded after the first frame (`dragKit`);
// until then the rows are drawn without drag wiring.
import * as React from "react";
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  MeasuringStrategy,
  PointerSensor,
  closestCorners,
  getClientRect,
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type AutoScrollOptions,
  type ClientRect,
  type CollisionDetection,
  type DragEndEvent,
  type DragOverEvent,
  type DragStartEvent,
  type KeyboardCoordinateGetter,
} from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { EmptyListZone } from "./EmptyListZone";
import { ListRow, listIsEdited, type ListRowProps } from "./ListRow";
import { EMPTY_LIST_PREFIX } from "./order";
import { sameRowProps, TaskRowShell, type TaskRowProps } from "./TaskRow";

/** More than 5 px of movement starts a pointer drag. */
export const POINTER_ACTIVATION = { distance: 5 };

/**
 * The keyboard's next place among the rows. Rows are measured only while a drag
 * runs, so a move pressed right after the pick-up can come before they are: the
 * rows (and the picked-up one) not measured yet are measured here, at once.
 */
export const taskKeyboardCoordinates: KeyboardCoordinateGetter = (event, args) => {
  const { context } = args;
  const enabled = context.droppableContainers.getEnabled();
  let droppableRects = context.droppableRects;
  if (enabled.some((container) => !droppableRects.has(container.id))) {
    const measured = new Map<string | number, ClientRect>(droppableRects);
    for (const container of enabled) {
      const node = container.node.current;
      if (node && !measured.has(container.id)) measured.set(container.id, getClientRect(node));
    }
    droppableRects = measured;
  }
  let collisionRect = context.collisionRect;
  if (!collisionRect && context.active) {
    const node = context.droppableContainers.get(context.active.id)?.node.current;
    collisionRect = node ? getClientRect(node) : null;
  }
  if (droppableRects === context.droppableRects && collisionRect === context.collisionRect) {
    return sortableKeyboardCoordinates(event, args);
  }
  return sortableKeyboardCoordinates(event, { ...args, context: { ...context, droppableRects, collisionRect } });
};

function useTaskSensors() {
  return useSensors(
    useSensor(PointerSensor, { activationConstraint: POINTER_ACTIVATION }),
    useSensor(KeyboardSensor, { coordinateGetter: taskKeyboardCoordinates }),
  );
}

function SortableTaskItemInner(props: TaskRowProps) {
  const { task, isEditing } = props;
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: task.id,
    disabled: isEditing,
  });
  const drag = {
    setNodeRef,
    setActivatorNodeRef,
    attributes,
    listeners,
    style: { transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : undefined },
  };
  return <TaskRowShell {...props} drag={drag} />;
}

/** A row that drags: inside the list's drag area and its section's sortable context. */
export const SortableTaskItem = React.memo(SortableTaskItemInner, sameRowProps);

export function EmptyListDropZone({ listId }: { listId: string }) {
  const { setNodeRef, isOver } = useDroppable({
    id: `${EMPTY_LIST_PREFIX}${listId}`,
    data: { type: "empty-list", listId },
  });
  return <EmptyListZone listId={listId} isOver={isOver} zoneRef={setNodeRef} />;
}

/** One section's rows, sortable among themselves. */
export function SortableSection({ id, ids, children }: { id: string; ids: string[]; children: React.ReactNode }) {
  return (
    <SortableContext id={id} items={ids} strategy={verticalListSortingStrategy}>
      {children}
    </SortableContext>
  );
}

// The zones are separate drag areas: a row only ever lands among the rows of its own zone.
const withinZone: CollisionDetection = (args) => {
  const zoneOf = (data: unknown) => (data as { sortable?: { containerId?: unknown } } | undefined)?.sortable?.containerId;
  const zone = zoneOf(args.active.data.current);
  return closestCorners({
    ...args,
    droppableContainers: args.droppableContainers.filter((container) => zoneOf(container.data.current) === zone),
  });
};

// Rows are measured while a drag runs (rows that mount meanwhile too), never at
// rest: a list that is only shown, changed or scrolled measures nothing. The
// keyboard's first move measures what it needs itself.
const MEASURING = { droppable: { strategy: MeasuringStrategy.WhileDragging } };

export interface DragHandlers {
  onDragStart: (event: DragStartEvent) => void;
  onDragOver: (event: DragOverEvent) => void;
  onDragEnd: (event: DragEndEvent) => void;
  onDragCancel: () => void;
}

export interface TaskDragAreaProps extends DragHandlers {
  groupByList: boolean;
  announcements: Announcements;
  autoScroll: AutoScrollOptions;
  /** What follows the pointer while a row is dragged. */
  overlay: React.ReactNode;
  children: React.ReactNode;
}

/** The task list's drag area: grouped, any row lands anywhere; in zones, only within its own zone. */
export function TaskDragArea({ groupByList, announcements, autoScroll, overlay, children, ...handlers }: TaskDragAreaProps) {
  const sensors = useTaskSensors();
  return (
    <DndContext
      accessibility={{ announcements }}
      sensors={sensors}
      collisionDetection={groupByList ? closestCorners : withinZone}
      autoScroll={autoScroll}
      measuring={MEASURING}
      {...handlers}
    >
      {children}
      <DragOverlay>{overlay}</DragOverlay>
    </DndContext>
  );
}

/** The list manager's rows, in one sortable column. */
export function ListDragArea({ ids, children, ...handlers }: DragHandlers & { ids: string[]; children: React.ReactNode }) {
  const sensors = useTaskSensors();
  return (
    <DndContext sensors={sensors} collisionDetection={closestCorners} {...handlers}>
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        {children}
      </SortableContext>
    </DndContext>
  );
}

export function SortableListRow(props: ListRowProps) {
  const { list, edit } = props;
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: list.id,
    disabled: listIsEdited(edit, list),
  });
  const drag = {
    setNodeRef,
    attributes,
    listeners,
    style: { transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.4 : undefined },
  };
  return <ListRow {...props} drag={drag} />;
}
