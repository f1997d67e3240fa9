"use client";
import * as React from "react";
import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import { Check, ExternalLink, X } from "lucide-react";
import { Checkbox } from "@/app/components/ui/checkbox";
import { cn } from "@/app/components/ui/cn";
import { GripIcon, PinIcon, ReminderIcon } from "./icons";
import { isOpenableUrl, splitTextIntoLinks, type LinkOpener } from "./links";
import type { Task } from "./types";

export interface TaskRowProps {
  task: Task;
  isEditing: boolean;
  editText: string;
  isHovered: boolean;
  setHoveredTaskId: (id: string | null) => void;
  hasReminder: boolean;
  isOver?: boolean;
  onEditStart: (id: string) => void;
  onEditChange: (text: string) => void;
  onEditSave: (id: string) => void;
  onEditCancel: () => void;
  onComplete: (id: string) => void;
  onPin: (id: string) => void;
  onReminderClick?: (task: Task) => void;
  openLink: LinkOpener;
}

const stop = (event: React.SyntheticEvent) => event.stopPropagation();
// One element for every row: a row's shell renders again at each drag update, its icon need not.
const GRIP = <GripIcon className="h-[0.875rem] w-[0.875rem]" />;

export function TaskText({ text, openLink }: { text: string; openLink: LinkOpener }) {
  const pieces = React.useMemo(() => splitTextIntoLinks(text), [text]);
  return (
    <>
      {pieces.map((piece, index) =>
        piece.type === "text" ? (
          <React.Fragment key={index}>{piece.text}</React.Fragment>
        ) : (
          <a
            key={index}
            href={piece.href}
            title={piece.text}
            target="_blank"
            rel="noopener noreferrer"
            className="inline-flex items-center gap-[0.125rem] text-blue-600 underline dark:text-blue-100"
            onClick={(event) => {
              event.preventDefault();
              event.stopPropagation();
              if (isOpenableUrl(piece.href)) openLink(piece.href);
            }}
            onDoubleClick={stop}
          >
            {piece.text}
            <ExternalLink className="inline h-[0.7em] w-[0.7em]" aria-hidden="true" />
          </a>
        ),
      )}
    </>
  );
}

type RowBodyProps = Omit<TaskRowProps, "isOver" | "setHoveredTaskId"> & {
  /** The list's first frame: a control that is not shown yet only keeps its room. */
  firstFrame?: boolean;
};

// The room of a hidden row button (a 12 px icon with its padding).
const ROOM = <span aria-hidden="true" className="h-[1rem] w-[1rem] shrink-0" />;

/**
 * A row's icon button, seen when `shown` or when the row holds the focus. In the
 * list's first frame one not shown keeps only its room.
 */
function rowButton(button: { label: string; shown: boolean; firstFrame?: boolean; onPress: () => void; icon: React.ReactNode }) {
  if (button.firstFrame && !button.shown) return ROOM;
  return (
    <button
      type="button"
      title={button.label}
      aria-label={button.label}
      className={cn("shrink-0 p-[0.125rem]", button.shown ? "visible" : "invisible group-focus-within:visible")}
      onClick={(event) => {
        event.stopPropagation();
        button.onPress();
      }}
      onPointerDown={stop}
    >
      {button.icon}
    </button>
  );
}

/**
 * A row shows its task's id, text and pin; a record that changed only elsewhere
 * (its order number or dirty mark, as every task's does on an add) leaves the row
 * as it is. Handlers that take the task look it up again by id.
 */
export function sameRowProps<P extends { task: Task }>(before: P, after: P): boolean {
  const keys = Object.keys(after) as (keyof P)[];
  if (keys.length !== Object.keys(before).length) return false;
  for (const key of keys) {
    if (key === "task") {
      const a = before.task;
      const b = after.task;
      if (a !== b && (a.id !== b.id || a.text !== b.text || a.isPinned !== b.isPinned)) return false;
    } else if (!Object.is(before[key], after[key])) {
      return false;
    }
  }
  return true;
}

/** Everything of a row but its drag shell; drag state changes leave it alone. */
const TaskRowBody = React.memo(function TaskRowBody(props: RowBodyProps) {
  const { task, isEditing, editText, isHovered: showControls, hasReminder, firstFrame } = props;
  const inputRef = React.useRef<HTMLInputElement>(null);
  React.useEffect(() => {
    if (isEditing) inputRef.current?.focus();
  }, [isEditing]);
  return (
    <>
      <span onClick={stop} onPointerDown={stop} className="flex items-center">
        <Checkbox
          checked={false}
          aria-label={`Complete task: ${task.text.length > 100 ? `${task.text.slice(0, 100)}…` : task.text}`}
          onCheckedChange={(checked) => {
            if (checked) props.onComplete(task.id);
          }}
        />
      </span>
      {isEditing ? (
        <div className="flex min-w-0 flex-1 items-center gap-[0.25rem]" onClick={stop} onPointerDown={stop}>
          <input
            ref={inputRef}
            value={editText}
            aria-label="Edit task"
            dir="auto"
            onChange={(event) => props.onEditChange(event.target.value)}
            onKeyDown={(event) => {
              event.stopPropagation();
              if (event.key === "Enter") props.onEditSave(task.id);
              else if (event.key === "Escape") props.onEditCancel();
            }}
            className="min-w-0 flex-1 rounded-[0.25rem] border border-border bg-white px-[0.375rem] text-[0.875rem] text-gray-900 outline-none focus:ring-1 focus:ring-ring dark:bg-gray-900 dark:text-gray-100"
          />
          <button type="button" aria-label="Save" onClick={() => props.onEditSave(task.id)} className="p-[0.125rem]">
            <Check className="h-[0.875rem] w-[0.875rem] text-green-600" />
          </button>
          <button type="button" aria-label="Cancel" onClick={props.onEditCancel} className="p-[0.125rem]">
            <X className="h-[0.875rem] w-[0.875rem] text-gray-500" />
          </button>
        </div>
      ) : (
        <span
          className="text-primary min-w-0 flex-1 cursor-default select-none truncate text-[0.875rem]"
          title="Double-click to edit"
          dir="auto"
          data-task-text=""
          onDoubleClick={() => props.onEditStart(task.id)}
        >
          <TaskText text={task.text} openLink={props.openLink} />
        </span>
      )}
      {props.onReminderClick &&
        rowButton({
          label: hasReminder ? "Edit reminder" : "Set reminder",
          shown: hasReminder || showControls,
          firstFrame,
          onPress: () => props.onReminderClick?.(task),
          icon: <ReminderIcon hasReminder={hasReminder} size="small" />,
        })}
      {rowButton({
        label: task.isPinned ? "Unpin task" : "Pin task",
        shown: task.isPinned || showControls,
        firstFrame,
        onPress: () => props.onPin(task.id),
        icon: <PinIcon isPinned={task.isPinned} size="small" />,
      })}
    </>
  );
}, sameRowProps);

/** What the drag kit gives a sortable row. */
export interface DragBinding {
  setNodeRef: (element: HTMLElement | null) => void;
  setActivatorNodeRef: (element: HTMLElement | null) => void;
  attributes: DraggableAttributes;
  listeners: DraggableSyntheticListeners;
  style: React.CSSProperties;
}

/** A row's shell; without `drag` it is the list's first-frame row, with no drag wiring yet. */
export function TaskRowShell({ isOver, setHoveredTaskId, drag, ...body }: TaskRowProps & { drag?: DragBinding }) {
  const { task, isEditing, isHovered } = body;
  const firstFrame = drag === undefined;
  return (
    <div
      ref={drag?.setNodeRef}
      style={drag?.style}
      data-task-id={task.id}
      data-pinned={task.isPinned ? "true" : "false"}
      className={cn(
        "task-item-spacing group relative flex items-center gap-[0.5rem] rounded-[0.375rem] px-[0.25rem]",
        task.isPinned
          ? "bg-pinned-row border-pinned"
          : "bg-task-row",
        isOver && "scale-[1.02] before:absolute before:-top-[2px] before:left-0 before:right-0 before:h-[2px] before:bg-orange-400",
      )}
      onMouseEnter={() => setHoveredTaskId(task.id)}
      onMouseLeave={() => setHoveredTaskId(null)}
    >
      <button
        type="button"
        ref={drag?.setActivatorNodeRef}
        aria-label="Drag to reorder"
        data-drag-handle=""
        className={cn(
          "text-row-mark flex h-[1.25rem] w-[1rem] shrink-0 cursor-grab touch-none items-center justify-center rounded-sm focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring",
          isHovered && !isEditing ? "opacity-100" : "opacity-0 focus-visible:opacity-100",
        )}
        {...drag?.attributes}
        {...drag?.listeners}
      >
        {firstFrame && !isHovered ? null : GRIP}
      </button>
      <TaskRowBody {...body} firstFrame={firstFrame} />
    </div>
  );
}

/**
 * The row without drag wiring: the list's first frame draws it without the drag
 * kit's hooks (which register and measure every row), and so does a list whose
 * drag code is not in yet. The sortable row is in `dragParts`.
 */
export const StaticTaskItem = React.memo(function StaticTaskItem(props: TaskRowProps) {
  return <TaskRowShell {...props} />;
}, sameRowProps);
