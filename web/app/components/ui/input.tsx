import * as React from "react";

const inputClasses =
  "flex h-[2.25rem] w-full rounded-[0.375rem] border border-border bg-white px-[0.75rem] py-[0.25rem] text-[0.875rem] text-gray-900 shadow-sm placeholder:text-gray-500 focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50 dark:bg-gray-900 dark:text-gray-100 dark:placeholder:text-gray-400";

// The caller's classes are appended as text, without conflict resolution.
export const Input = React.forwardRef<HTMLInputElement, React.InputHTMLAttributes<HTMLInputElement>>(
  ({ className, type, ...props }, ref) => (
    <input ref={ref} type={type} className={className ? `${inputClasses} ${className}` : inputClasses} {...props} />
  ),
);
Input.displayName = "Input";
