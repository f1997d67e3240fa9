import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Joins class values and lets the last utility of a kind win. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
