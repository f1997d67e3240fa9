"use client";
import * as React from "react";
import type { DragEndEvent, DragStartEvent } from "@dnd-kit/core";
import { Check, Lightbulb, Plus, X } from "lucide-react";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/app/components/ui/alert-dialog";
import { Button } from "@/app/components/ui/button";
import { cn } from "@/app/components/ui/cn";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/app/components/ui/dialog";
import { ListIcon } from "./icons";
import { createList, moveList, recolorList, renameList } from "./listEdits";
import { sortListsByPosition } from "./order";
import { FIRST_COLOR, listColorPalette, nextPaletteColor, type PaletteColor } from "./palette";
import { useDragKit } from "./dragKit";
import { ListRow, type EditState } from "./ListRow";
import { MAX_LIST_NAME, type TaskList } from "./types";

export interface TaskListManagerProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  lists: TaskList[];
  onListsChange: (lists: TaskList[]) => void;
  onDeleteList: (listId: string) => void;
  now?: () => number;
}

export function TaskListManager({ open, onOpenChange, lists, onListsChange, onDeleteList, now = Date.now }: TaskListManagerProps) {
  const [edit, setEdit] = React.useState<EditState | null>(null);
  const [creating, setCreating] = React.useState(false);
  const [newName, setNewName] = React.useState("");
  const [newColor, setNewColor] = React.useState(FIRST_COLOR);
  const [confirmDelete, setConfirmDelete] = React.useState<TaskList | null>(null);
  const [draggingId, setDraggingId] = React.useState<string | null>(null);
  const [overId, setOverId] = React.useState<string | null>(null);
  // Rows drag once the drag code is in; until then they are shown and edited as usual.
  const kit = useDragKit(open);
  const ordered = sortListsByPosition(lists);
  const stamp = () => new Date(now()).toISOString();

  React.useEffect(() => {
    if (!open) {
      setEdit(null);
      setCreating(false);
      setNewName("");
      setNewColor(FIRST_COLOR);
      setConfirmDelete(null);
    }
  }, [open]);

  const saveEdit = () => {
    if (!edit) return;
    const next = renameList(lists, edit.id, edit.name, edit.color, stamp());
    if (!next) return;
    onListsChange(next);
    setEdit(null);
  };
  const closeCreate = () => {
    setCreating(false);
    setNewName("");
  };
  const create = () => {
    const next = createList(lists, newName, newColor, stamp());
    if (!next) return;
    onListsChange(next);
    setNewName("");
    setNewColor(FIRST_COLOR);
    setCreating(false);
  };
  const requestDelete = (list: TaskList) => {
    if (ordered[0]?.id === list.id) {
      window.alert("The default list cannot be deleted.");
      return;
    }
    setConfirmDelete(list);
  };
  const onDragStart = (event: DragStartEvent) => setDraggingId(String(event.active.id));
  const onDragEnd = (event: DragEndEvent) => {
    setDraggingId(null);
    setOverId(null);
    if (!event.over) return;
    const next = moveList(lists, String(event.active.id), String(event.over.id), stamp());
    if (next) onListsChange(next);
  };

  const Row = kit ? kit.SortableListRow : ListRow;
  const rows = (
    <div className="flex flex-col gap-[0.375rem]">
      {ordered.map((list, index) => (
        <Row
          key={list.id}
          list={list}
          index={index}
          isDefault={index === 0}
          edit={edit}
          palette={listColorPalette}
          isOver={draggingId !== null && overId === list.id && draggingId !== list.id}
          onRecolor={(id) => onListsChange(recolorList(lists, id, stamp()))}
          onEditStart={(item) => setEdit({ id: item.id, name: item.name, color: item.color })}
          onEditChange={setEdit}
          onEditSave={saveEdit}
          onEditCancel={() => setEdit(null)}
          onDelete={requestDelete}
        />
      ))}
    </div>
  );
  const listArea = kit ? (
    <kit.ListDragArea
      ids={ordered.map((list) => list.id)}
      onDragStart={onDragStart}
      onDragOver={(event) => setOverId(event.over ? String(event.over.id) : null)}
      onDragEnd={onDragEnd}
      onDragCancel={() => {
        setDraggingId(null);
        setOverId(null);
      }}
    >
      {rows}
    </kit.ListDragArea>
  ) : (
    rows
  );

  return (
    <>
      <Dialog open={open} onOpenChange={onOpenChange}>
        <DialogContent
          onEscapeKeyDown={(event) => {
            // Escape in a name input ends that edit, not the whole dialog.
            if ((event.target as HTMLElement | null)?.closest?.("[data-escape-local]")) event.preventDefault();
          }}
        >
          <DialogHeader>
            <DialogTitle>Manage Task Lists</DialogTitle>
            <DialogDescription>Create, edit, and organize your task lists</DialogDescription>
          </DialogHeader>
          <div className="max-h-[400px] overflow-y-auto" data-list-manager="">
            {ordered.length === 0 && !creating ? (
              <div className="flex flex-col items-center gap-[0.5rem] py-[1rem]">
                <p className="text-[0.875rem] text-muted-foreground">No lists yet</p>
                <Button size="sm" onClick={() => setCreating(true)}>
                  Create your first list
                </Button>
              </div>
            ) : (
              listArea
            )}
            {creating ? (
              <div className="mt-[0.5rem] flex items-center gap-[0.5rem] rounded-[0.375rem] border px-[0.5rem] py-[0.375rem]">
                <button
                  type="button"
                  title="Click to change color"
                  aria-label="Click to change color"
                  data-color={newColor}
                  onClick={() => setNewColor(nextPaletteColor(newColor))}
                >
                  <ListIcon size={16} color={newColor} />
                </button>
                <input
                  autoFocus
                  data-escape-local=""
                  placeholder="List name..."
                  aria-label="New list name"
                  maxLength={MAX_LIST_NAME}
                  value={newName}
                  dir="auto"
                  onChange={(event) => setNewName(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") create();
                    else if (event.key === "Escape") {
                      event.preventDefault();
                      event.stopPropagation();
                      closeCreate();
                    }
                  }}
                  className="min-w-0 flex-1 rounded border border-border bg-white px-[0.375rem] text-[0.875rem] text-gray-900 dark:bg-gray-900 dark:text-gray-100"
                />
                <button type="button" aria-label="Create list" onClick={create}>
                  <Check className="h-[1rem] w-[1rem] text-green-600" />
                </button>
                <button type="button" aria-label="Close" onClick={closeCreate}>
                  <X className="h-[1rem] w-[1rem] text-gray-500" />
                </button>
              </div>
            ) : (
              ordered.length > 0 && (
                <Button variant="ghost" size="sm" className="mt-[0.5rem]" onClick={() => setCreating(true)}>
                  <Plus className="h-[0.875rem] w-[0.875rem]" /> Add List
                </Button>
              )
            )}
          </div>
          <p className="flex items-center gap-[0.375rem] text-[0.75rem] text-muted-foreground">
            <Lightbulb className="h-[0.875rem] w-[0.875rem]" />
            Drag lists to reorder • Click color circle to change
          </p>
        </DialogContent>
      </Dialog>
      <AlertDialog open={confirmDelete !== null} onOpenChange={(value) => !value && setConfirmDelete(null)}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Delete List?</AlertDialogTitle>
            <AlertDialogDescription>
              Are you sure you want to delete <strong>&quot;{confirmDelete?.name}&quot;</strong>?
            </AlertDialogDescription>
          </AlertDialogHeader>
          <div className="rounded-[0.375rem] bg-blue-50 p-[0.75rem] text-[0.875rem] dark:bg-blue-950">
            <p className="font-medium">ℹ️ Tasks will not be deleted</p>
            <p>All tasks in this list will be automatically moved to your default list.</p>
          </div>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction
              className="bg-red-600 text-white hover:bg-red-700 dark:bg-red-600 dark:text-white dark:hover:bg-red-700"
              onClick={() => {
                if (confirmDelete) onDeleteList(confirmDelete.id);
                setConfirmDelete(null);
              }}
            >
              Delete List
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </>
  );
}
