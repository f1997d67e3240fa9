"use client";
// The header's list selector. Its trigger is in the first frame; its menu
// loads at the first press on it, or once the page is on screen.
import * as React from "react";
import { ChevronDown, Layers } from "lucide-react";
import { menuOnFirstOpen } from "@/app/components/menuOnFirstOpen";
import { ListIcon } from "./icons";
import type { TaskList } from "./types";

export interface ListSelectorProps {
  lists: TaskList[];
  currentList: TaskList | null;
  onListSelect: (list: TaskList) => void;
  onManageListsClick: () => void;
  taskCount: number;
  listCounts: Record<string, number>;
}

const ListSelectorMenu = menuOnFirstOpen(() => import("./ListSelectorMenu").then((m) => m.ListSelectorMenu));

export function ListSelector(props: ListSelectorProps) {
  const { currentList, taskCount } = props;
  const trigger = (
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
  );
  return <ListSelectorMenu {...props} trigger={trigger} />;
}
