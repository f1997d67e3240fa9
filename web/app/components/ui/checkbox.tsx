"use client";
import * as React from "react";
import { Check } from "lucide-react";

const checkboxClasses =
  "peer h-[1rem] w-[1rem] shrink-0 rounded-[0.125rem] border border-gray-300 bg-white focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:border-gray-900 data-[state=checked]:bg-gray-900 data-[state=checked]:text-white dark:border-gray-600 dark:bg-gray-800 dark:data-[state=checked]:border-gray-100 dark:data-[state=checked]:bg-gray-100 dark:data-[state=checked]:text-gray-900";

export interface CheckboxProps extends Omit<React.ButtonHTMLAttributes<HTMLButtonElement>, "type" | "role" | "onChange"> {
  checked?: boolean;
  defaultChecked?: boolean;
  onCheckedChange?: (checked: boolean) => void;
  required?: boolean;
}

// A button with the checkbox role, as the accessible pattern has it: Space
// toggles it, Enter does not. Every task row draws one, so it is kept to a
// single element and one state (no hidden form input: no form holds one).
// The caller's classes are appended as text, without conflict resolution.
export const Checkbox = React.forwardRef<HTMLButtonElement, CheckboxProps>(
  ({ className, checked: given, defaultChecked = false, onCheckedChange, required, disabled, onKeyDown, onClick, ...props }, ref) => {
    const [own, setOwn] = React.useState(defaultChecked);
    const checked = given ?? own;
    const state = checked ? "checked" : "unchecked";
    return (
      <button
        type="button"
        role="checkbox"
        aria-checked={checked}
        aria-required={required}
        data-state={state}
        data-disabled={disabled ? "" : undefined}
        disabled={disabled}
        value="on"
        {...props}
        ref={ref}
        className={className ? `${checkboxClasses} ${className}` : checkboxClasses}
        onKeyDown={(event) => {
          onKeyDown?.(event);
          if (!event.defaultPrevented && event.key === "Enter") event.preventDefault();
        }}
        onClick={(event) => {
          onClick?.(event);
          if (event.defaultPrevented) return;
          if (given === undefined) setOwn(!checked);
          onCheckedChange?.(!checked);
        }}
      >
        {checked && (
          <span data-state={state} data-disabled={disabled ? "" : undefined} className="flex items-center justify-center text-current" style={{ pointerEvents: "none" }}>
            <Check className="h-[0.75rem] w-[0.75rem]" />
          </span>
        )}
      </button>
    );
  },
);
Checkbox.displayName = "Checkbox";
