"use client";
// The quick add sheet; its code (the dialog kit among it) loads at its first
// open, or with the dialogs once the page is on screen (`QuickAdd`).
import * as React from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { cn } from "@/app/components/ui/cn";
import { ListIcon } from "./icons";
import { PinToggleInput } from "./PinToggleInput";
import type { TaskList } from "./types";

export interface QuickAddSheetProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  close: () => void;
  submit: () => void;
  text: string;
  setText: (text: string) => void;
  pinned: boolean;
  setPinned: (pinned: boolean) => void;
  pickerOpen: boolean;
  setPickerOpen: React.Dispatch<React.SetStateAction<boolean>>;
  /** The list a new task goes to. */
  shownList: TaskList | null;
  lists: TaskList[];
  onListSelect: (listId: string) => void;
  inputRef: React.RefObject<HTMLInputElement | null>;
  buttonRef: React.RefObject<HTMLButtonElement | null>;
}

export function QuickAddSheet({
  open,
  onOpenChange,
  close,
  submit,
  text,
  setText,
  pinned,
  setPinned,
  pickerOpen,
  setPickerOpen,
  shownList,
  lists,
  onListSelect,
  inputRef,
  buttonRef,
}: QuickAddSheetProps) {
  return (
    <>
      {/* A modal sheet: the focus stays inside while it is open (Tab wraps), Esc or a
          click outside closes it, and the focus goes back to the add button. */}
      <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
        <DialogPrimitive.Portal>
          <DialogPrimitive.Overlay
            className="quick-add-backdrop fixed inset-0 z-50 bg-black/50 backdrop-blur-sm"
            data-quick-add-backdrop=""
          />
          <DialogPrimitive.Content
            aria-describedby={undefined}
            data-quick-add-sheet=""
            className="quick-add-sheet fixed inset-x-0 bottom-0 z-50 rounded-t-[1rem] bg-white p-[1rem] shadow-xl outline-none dark:bg-gray-900"
            onOpenAutoFocus={(event) => {
              event.preventDefault();
              inputRef.current?.focus();
            }}
            onCloseAutoFocus={(event) => {
              event.preventDefault();
              buttonRef.current?.focus();
            }}
          >
            <div className="mx-auto mb-[0.75rem] h-[0.25rem] w-[2.5rem] rounded-full bg-gray-300 dark:bg-gray-600" />
            <div className="mb-[0.75rem] flex items-center justify-between">
              <DialogPrimitive.Title className="text-[1rem] font-semibold">New Task</DialogPrimitive.Title>
              <button type="button" aria-label="Close" onClick={close} className="rounded-sm p-[0.25rem] focus:outline-none focus-visible:ring-1 focus-visible:ring-ring">
                <X className="h-[1rem] w-[1rem]" />
              </button>
            </div>
            {lists.length > 0 && shownList && (
              <div className="mb-[0.75rem]">
                <button
                  type="button"
                  className="flex w-full items-center gap-[0.5rem] text-left"
                  onClick={() => setPickerOpen((value) => !value)}
                >
                  <span className="text-[0.875rem] text-muted-foreground">Add to:</span>
                  <span className="flex flex-col">
                    <span className="flex items-center gap-[0.25rem] text-[0.875rem]">
                      <ListIcon color={shownList.color} />
                      <span className="truncate">{shownList.name}</span>
                    </span>
                    <span className="text-[0.75rem] text-muted-foreground">Click to select List</span>
                  </span>
                </button>
                {pickerOpen && (
                  <ul className="mt-[0.5rem] flex flex-col gap-[0.125rem]" role="listbox">
                    {lists.map((list) => (
                      <li key={list.id}>
                        <button
                          type="button"
                          role="option"
                          aria-selected={list.id === shownList.id}
                          className={cn(
                            "flex w-full items-center gap-[0.5rem] rounded px-[0.5rem] py-[0.25rem] text-left text-[0.875rem] hover:bg-gray-100 dark:hover:bg-gray-800",
                            list.id === shownList.id && "font-bold",
                          )}
                          onClick={() => {
                            onListSelect(list.id);
                            setPickerOpen(false);
                          }}
                        >
                          <ListIcon color={list.color} />
                          <span className="truncate">{list.name}</span>
                        </button>
                      </li>
                    ))}
                  </ul>
                )}
              </div>
            )}
            <PinToggleInput
              ref={inputRef}
              placeholder={`Add to ${shownList?.name ?? "Personal"}`}
              value={text}
              isPinned={pinned}
              onPinToggle={setPinned}
              onChange={(event) => setText(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
                  event.preventDefault();
                  submit();
                }
              }}
            />
            <div className="mt-[0.75rem] flex justify-end gap-[0.5rem]">
              <Button variant="ghost" onClick={close}>
                Cancel
              </Button>
              <Button onClick={submit} disabled={text.trim() === ""}>
                Add Task
              </Button>
            </div>
          </DialogPrimitive.Content>
        </DialogPrimitive.Portal>
      </DialogPrimitive.Root>
    </>
  );
}
