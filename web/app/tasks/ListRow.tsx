"use client";
// A list's row in the list manager; the drag wiring comes from `dragParts`.
import * as React from "react";
import type { DraggableAttributes, DraggableSyntheticListeners } from "@dnd-kit/core";
import { Check, GripVertical, Pencil, Trash2, X } from "lucide-react";
import { cn } from "@/app/components/ui/cn";
import { ListIcon } from "./icons";
import { nextPaletteColor, type PaletteColor } from "./palette";
import { MAX_LIST_NAME, type TaskList } from "./types";

export interface EditState {
  id: string;
  name: string;
  color: string;
}

export interface ListRowProps {
  list: TaskList;
  index: number;
  isDefault: boolean;
  edit: EditState | null;
  palette: readonly PaletteColor[];
  isOver: boolean;
  onRecolor: (id: string) => void;
  onEditStart: (list: TaskList) => void;
  onEditChange: (edit: EditState) => void;
  onEditSave: () => void;
  onEditCancel: () => void;
  onDelete: (list: TaskList) => void;
}

/** What the drag kit gives a sortable list row. */
export interface ListDragBinding {
  setNodeRef: (element: HTMLElement | null) => void;
  attributes: DraggableAttributes;
  listeners: DraggableSyntheticListeners;
  style: React.CSSProperties;
}

export function listIsEdited(edit: EditState | null, list: TaskList): edit is EditState {
  return edit !== null && edit.id === list.id;
}

/** A list's row in the manager; without `drag` it does not drag (its drag code is not in yet). */
export function ListRow({ drag, ...props }: ListRowProps & { drag?: ListDragBinding }) {
  const { list, isDefault, edit, isOver } = props;
  const editing = listIsEdited(edit, list);
  const stop = (event: React.SyntheticEvent) => event.stopPropagation();
  return (
    <div
      ref={drag?.setNodeRef}
      data-list-row={list.id}
      style={drag?.style}
      className={cn(
        "group relative flex items-center gap-[0.5rem] rounded-[0.375rem] border px-[0.5rem] py-[0.375rem]",
        isOver && "scale-[1.02] before:absolute before:-top-[3px] before:left-0 before:right-0 before:h-[2px] before:bg-orange-400",
      )}
      {...(editing || !drag ? {} : { ...drag.attributes, ...drag.listeners })}
    >
      <GripVertical className="h-[0.875rem] w-[0.875rem] shrink-0 text-gray-400" />
      <button
        type="button"
        title="Click to change color"
        aria-label="Click to change color"
        data-color={editing ? edit.color : list.color}
        onPointerDown={stop}
        onKeyDown={stop}
        onClick={() => (editing ? props.onEditChange({ ...edit, color: nextPaletteColor(edit.color) }) : props.onRecolor(list.id))}
      >
        <ListIcon size={16} color={editing ? edit.color : list.color} />
      </button>
      {editing ? (
        <>
          <input
            autoFocus
            data-escape-local=""
            aria-label="List name"
            maxLength={MAX_LIST_NAME}
            value={edit.name}
            dir="auto"
            onPointerDown={stop}
            onChange={(event) => props.onEditChange({ ...edit, name: event.target.value })}
            onKeyDown={(event) => {
              event.stopPropagation();
              if (event.key === "Enter") props.onEditSave();
              else if (event.key === "Escape") {
                event.preventDefault();
                props.onEditCancel();
              }
            }}
            className="min-w-0 flex-1 rounded border border-border bg-white px-[0.375rem] text-[0.875rem] text-gray-900 dark:bg-gray-900 dark:text-gray-100"
          />
          <button type="button" aria-label="Save" onPointerDown={stop} onClick={props.onEditSave}>
            <Check className="h-[1rem] w-[1rem] text-green-600" />
          </button>
          <button type="button" aria-label="Cancel" onPointerDown={stop} onClick={props.onEditCancel}>
            <X className="h-[1rem] w-[1rem] text-gray-500" />
          </button>
        </>
      ) : (
        <>
          <span className="min-w-0 flex-1 truncate text-[0.875rem]" dir="auto">
            {list.name}
          </span>
          {isDefault && (
            <span className="rounded bg-gray-100 px-[0.25rem] text-[0.625rem] text-gray-600 dark:bg-gray-800 dark:text-gray-300">
              Default
            </span>
          )}
          <span className="flex items-center gap-[0.25rem] opacity-0 group-hover:opacity-100 focus-within:opacity-100">
            <button
              type="button"
              aria-label="Rename list"
              onPointerDown={stop}
              onKeyDown={stop}
              onClick={() => props.onEditStart(list)}
            >
              <Pencil className="h-[0.875rem] w-[0.875rem]" />
            </button>
            <button
              type="button"
              aria-label="Delete list"
              disabled={isDefault}
              onPointerDown={stop}
              onKeyDown={stop}
              onClick={() => props.onDelete(list)}
              className="disabled:opacity-30"
            >
              <Trash2 className="h-[0.875rem] w-[0.875rem] text-red-600" />
            </button>
          </span>
        </>
      )}
    </div>
  );
}
