"use client";
import * as React from "react";
import { Plus } from "lucide-react";
import { loadedOnFirstOpen } from "@/app/components/loadedOnFirstOpen";
import { cn } from "@/app/components/ui/cn";
import { defaultList } from "./order";
import type { TaskList } from "./types";

// The sheet loads at its first open; what it holds (the typed text) lives here.
const QuickAddSheet = loadedOnFirstOpen(() => import("./QuickAddSheet").then((m) => m.QuickAddSheet));

export interface QuickAddProps {
  /** Resolving false means the task was not added: the sheet opens again with its text. */
  onAddTask: (text: string, pinned: boolean) => Promise<boolean> | boolean | void;
  isVisible?: boolean;
  currentList: TaskList | null;
  lists: TaskList[];
  onListSelect: (listId: string) => void;
  selectedListId: string | null;
}

export function QuickAdd({ onAddTask, isVisible = true, currentList, lists, onListSelect }: QuickAddProps) {
  const [open, setOpen] = React.useState(false);
  const [text, setText] = React.useState("");
  const [pinned, setPinned] = React.useState(false);
  const [pickerOpen, setPickerOpen] = React.useState(false);
  const inputRef = React.useRef<HTMLInputElement>(null);
  const buttonRef = React.useRef<HTMLButtonElement>(null);
  const textRef = React.useRef(text);
  textRef.current = text;

  const close = React.useCallback(() => {
    setText("");
    setPinned(false);
    setPickerOpen(false);
    setOpen(false);
  }, []);

  if (!isVisible) return null;
  const shownList = currentList ?? defaultList(lists) ?? null;
  const submit = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    const wasPinned = pinned;
    setText("");
    setPinned(false);
    setOpen(false);
    setPickerOpen(false);
    void Promise.resolve(onAddTask(trimmed, wasPinned)).then((added) => {
      // Given back unless something new was typed meanwhile.
      if (added === false && textRef.current === "") {
        setText(trimmed);
        setPinned(wasPinned);
        setOpen(true);
      }
    });
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        aria-label="Add new task"
        onClick={() => setOpen(true)}
        className={cn(
          "fixed bottom-[1.5rem] right-[1.5rem] z-40 flex h-[3.5rem] w-[3.5rem] items-center justify-center rounded-full bg-[#FF9800] text-white shadow-lg transition-transform hover:bg-[#F57C00]",
          open ? "scale-0" : "scale-100",
        )}
      >
        <Plus className="h-[1.5rem] w-[1.5rem]" />
      </button>
      <QuickAddSheet
        open={open}
        onOpenChange={(next) => (next ? setOpen(true) : close())}
        close={close}
        submit={submit}
        text={text}
        setText={setText}
        pinned={pinned}
        setPinned={setPinned}
        pickerOpen={pickerOpen}
        setPickerOpen={setPickerOpen}
        shownList={shownList}
        lists={lists}
        onListSelect={onListSelect}
        inputRef={inputRef}
        buttonRef={buttonRef}
      />
    </>
  );
}
