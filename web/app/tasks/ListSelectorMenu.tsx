"use client";
// The list selector's menu; loaded at the first press on its trigger, or once
// the page is on screen (`ListSelector`).
import { SlidersHorizontal } from "lucide-react";
import type { MenuOpening, MenuTrigger } from "@/app/components/menuOnFirstOpen";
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
import type { ListSelectorProps } from "./ListSelector";

export function ListSelectorMenu({
  lists,
  onListSelect,
  onManageListsClick,
  listCounts,
  trigger,
  openAtMount,
}: ListSelectorProps & { trigger: MenuTrigger } & MenuOpening) {
  const ordered = sortListsByPosition(lists);
  return (
    <DropdownMenu defaultOpen={openAtMount}>
      <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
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
