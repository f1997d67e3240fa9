import * as React from "react";
import { cn } from "./cn";

const base =
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-[0.375rem] text-[0.875rem] font-medium border border-transparent transition-colors focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:pointer-events-none disabled:opacity-50";

const variants: Record<string, string> = {
  default:
    "bg-gray-900 text-white hover:bg-gray-800 dark:bg-gray-100 dark:text-gray-900 dark:hover:bg-gray-200",
  ghost: "text-gray-900 hover:bg-gray-100 dark:text-gray-100 dark:hover:bg-gray-800",
};

const sizes: Record<string, string> = {
  default: "h-[2.25rem] px-[1rem] py-[0.5rem]",
  sm: "h-[1.75rem] px-[0.5rem] text-[0.75rem]",
};

export type ButtonVariant = "default" | "ghost";
export type ButtonSize = "default" | "sm";

export function buttonVariants(options: { variant?: string; size?: string; className?: string } = {}): string {
  const { variant = "default", size = "default", className } = options;
  return cn(base, variants[variant], sizes[size], className);
}

export interface ButtonProps extends React.ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export const Button = React.forwardRef<HTMLButtonElement, ButtonProps>(
  ({ className, variant, size, ...props }, ref) => (
    <button ref={ref} className={buttonVariants({ variant, size, className })} {...props} />
  ),
);
Button.displayName = "Button";
