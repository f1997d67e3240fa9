"use client";
import * as React from "react";
import { PinToggleInput } from "./PinToggleInput";

export interface TaskInputProps {
  onAddTask: (text: string, pinned: boolean) => Promise<boolean> | boolean | void;
  autoFocus?: boolean;
}

/** Puts the keyboard focus into the task input (optionally selecting its text). */
export function focusTaskInput(select = false): void {
  const input = document.querySelector<HTMLInputElement>("input[data-task-input]");
  if (!input) return;
  input.focus();
  if (select) input.select();
}

/** The task input's text ("" without the input). */
export function taskInputText(): string {
  return document.querySelector<HTMLInputElement>("input[data-task-input]")?.value ?? "";
}

export function TaskInput({ onAddTask, autoFocus = true }: TaskInputProps) {
  const [text, setText] = React.useState("");
  const [pinned, setPinned] = React.useState(false);
  const textRef = React.useRef(text);
  textRef.current = text;

  React.useEffect(() => {
    if (!autoFocus) return;
    const timer = setTimeout(() => focusTaskInput(), 100);
    return () => clearTimeout(timer);
  }, [autoFocus]);

  const submit = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    const wasPinned = pinned;
    setText("");
    setPinned(false);
    // The input is emptied at once; a refused add gives the text back.
    void Promise.resolve(onAddTask(trimmed, wasPinned)).then((added) => {
      if (added === false && textRef.current === "") {
        setText(trimmed);
        setPinned(wasPinned);
      }
    });
  };

  return (
    <div className="task-input-box mb-[0.5rem]">
      <PinToggleInput
        data-task-input=""
        placeholder="Add a task..."
        aria-label="Add a task"
        value={text}
        isPinned={pinned}
        onPinToggle={setPinned}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) {
            event.preventDefault();
            submit();
          }
        }}
      />
    </div>
  );
}
