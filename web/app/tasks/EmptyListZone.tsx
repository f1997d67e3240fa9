"use client";
import * as React from "react";
import { cn } from "@/app/components/ui/cn";

/** An empty list's place in the grouped view, where tasks can be dropped. */
export function EmptyListZone({ listId, isOver = false, zoneRef }: { listId: string; isOver?: boolean; zoneRef?: (element: HTMLElement | null) => void }) {
  return (
    <div
      ref={zoneRef}
      data-empty-list={listId}
      className={cn(
        "h-[2rem] rounded-[0.375rem] border border-dashed text-center text-[0.75rem] leading-[2rem] text-gray-400",
        isOver ? "border-orange-400 bg-orange-100 dark:bg-orange-900/30" : "border-gray-200 dark:border-border",
      )}
    >
      Drop tasks here
    </div>
  );
}
