"use client";
import * as React from "react";
import { ChevronDown, Layers, SlidersHorizontal } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/app/components/ui/dropdown-menu";
import { ListIcon } from "./icons";
import { sortListsByPosition } from "./order";
import type { TaskList } from "./types";

export interface ListSelectorProps {
  lists: TaskList[];
  currentList: TaskList | null;
  onListSelect: (list: TaskList) => void;
  onManageListsClick: () => void;
  taskCount: number;
  listCounts: Record<string, number>;
}

export function ListSelector({ lists, currentList, onListSelect, onManageListsClick, taskCount, listCounts }: ListSelectorProps) {
  const ordered = sortListsByPosition(lists);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-list-selector=""
          className="flex min-w-0 max-w-[14rem] items-center gap-[0.375rem] rounded-[0.375rem] px-[0.5rem] py-[0.25rem] text-[0.875rem] hover:bg-gray-100 dark:hover:bg-gray-800"
        >
          {currentList ? <ListIcon color={currentList.color} /> : <Layers className="h-[0.875rem] w-[0.875rem]" />}
          <span className="truncate">{currentList ? currentList.name : "All Tasks"}</span>
          <span className="text-muted-foreground">({taskCount})</span>
          <ChevronDown className="h-[0.875rem] w-[0.875rem] shrink-0" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        {ordered.length > 0 && <DropdownMenuLabel>Lists</DropdownMenuLabel>}
        {ordered.map((list, index) => (
          <DropdownMenuItem key={list.id} data-list-id={list.id} onSelect={() => onListSelect(list)}>
            <ListIcon color={list.color} />
            <span className="min-w-0 flex-1 truncate">{list.name}</span>
            {index === 0 && (
              <span className="rounded bg-gray-100 px-[0.25rem] text-[0.625rem] text-gray-600 dark:bg-gray-800 dark:text-gray-300">
                Default
              </span>
            )}
            <span className="text-muted-foreground">({listCounts[list.id] ?? 0})</span>
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onManageListsClick}>
          <SlidersHorizontal />
          Manage Lists
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
