"use client";
import * as React from "react";
import * as CheckboxPrimitive from "@radix-ui/react-checkbox";
import { Check } from "lucide-react";

const checkboxClasses =
  "peer h-[1rem] w-[1rem] shrink-0 rounded-[0.125rem] border border-gray-300 bg-white focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:border-gray-900 data-[state=checked]:bg-gray-900 data-[state=checked]:text-white dark:border-gray-300 dark:bg-background dark:data-[state=checked]:border-gray-100 dark:data-[state=checked]:bg-gray-100 dark:data-[state=checked]:text-gray-900";

// The caller's classes are appended as text, without conflict resolution.
export const Checkbox = React.forwardRef<
  React.ElementRef<typeof CheckboxPrimitive.Root>,
  React.ComponentPropsWithoutRef<typeof CheckboxPrimitive.Root>
>(({ className, ...props }, ref) => (
  <CheckboxPrimitive.Root
    ref={ref}
    className={className ? `${checkboxClasses} ${className}` : checkboxClasses}
    {...props}
  >
    <CheckboxPrimitive.Indicator className="flex items-center justify-center text-current">
      <Check className="h-[0.75rem] w-[0.75rem]" />
    </CheckboxPrimitive.Indicator>
  </CheckboxPrimitive.Root>
));
Checkbox.displayName = "Checkbox";
