"use client";
import * as React from "react";
import { Input } from "@/app/components/ui/input";
import { PinIcon } from "./icons";

export interface PinToggleInputProps extends React.InputHTMLAttributes<HTMLInputElement> {
  isPinned: boolean;
  onPinToggle: (pinned: boolean) => void;
}

/** A text input with a pin switch inside its right end. */
export const PinToggleInput = React.forwardRef<HTMLInputElement, PinToggleInputProps>(
  ({ isPinned, onPinToggle, className, ...props }, ref) => {
    const [pinned, setPinned] = React.useState(isPinned);
    React.useEffect(() => setPinned(isPinned), [isPinned]);
    return (
      <div className="relative w-full">
        <Input ref={ref} dir="auto" className={className ? `pr-[2rem] ${className}` : "pr-[2rem]"} {...props} />
        <button
          type="button"
          title={pinned ? "Task will be pinned" : "Task will be unpinned"}
          aria-label={pinned ? "Task will be pinned" : "Task will be unpinned"}
          aria-pressed={pinned}
          className="absolute right-[0.5rem] top-1/2 -translate-y-1/2 p-[0.125rem]"
          onClick={() => {
            const next = !pinned;
            setPinned(next);
            onPinToggle(next);
          }}
        >
          <PinIcon isPinned={pinned} size="small" />
        </button>
      </div>
    );
  },
);
PinToggleInput.displayName = "PinToggleInput";
