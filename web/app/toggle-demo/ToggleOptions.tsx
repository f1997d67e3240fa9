"use client";
import * as React from "react";
import { Switch } from "@/app/components/ui/switch";
import { cn } from "@/app/components/ui/cn";

function GroupByListRow({ id, className, switchClassName }: { id: string; className: string; switchClassName?: string }) {
  const [on, setOn] = React.useState(false);
  return (
    <div className={cn("flex items-center justify-between rounded-[0.5rem] px-[1rem] py-[0.75rem]", className)}>
      <label htmlFor={id} className="text-[0.875rem] font-medium">
        Group by List
      </label>
      <Switch id={id} checked={on} onCheckedChange={setOn} className={switchClassName} />
    </div>
  );
}

export const OPTION_1_SOURCE = `<div className="flex items-center justify-between rounded-lg border border-gray-200
     bg-gray-50 px-4 py-3 dark:border-gray-700 dark:bg-gray-800/50">
  <label htmlFor="group-by-list">Group by List</label>
  <Switch id="group-by-list" checked={groupByList} onCheckedChange={setGroupByList} />
</div>`;

const OPTIONS = [
  {
    id: "option-1",
    title: "Option 1: Border + Light Background",
    row: "border border-gray-200 bg-gray-50 dark:border-gray-700 dark:bg-gray-800/50",
    switchClass: "data-[state=unchecked]:bg-gray-300",
    points: ["Klare Abgrenzung durch den Rahmen", "Heller Hintergrund hebt die Zeile ab", "Passt zu beiden Themes"],
  },
  {
    id: "option-2",
    title: "Option 2: Enhanced Toggle Colors",
    row: "bg-white dark:bg-gray-800",
    switchClass: "data-[state=checked]:bg-orange-500 data-[state=unchecked]:bg-gray-400",
    points: ["Kräftige Farben am Schalter", "Zustand auf einen Blick erkennbar", "Kein zusätzlicher Rahmen nötig"],
  },
  {
    id: "option-3",
    title: "Option 3: Subtle Accent Background",
    row: "bg-orange-50 dark:bg-orange-950/30",
    switchClass: "data-[state=checked]:bg-orange-600 data-[state=unchecked]:bg-orange-200",
    points: ["Dezenter Akzent in der Markenfarbe", "Zeile wirkt als eigene Einstellung", "Etwas auffälliger als Option 1"],
  },
];

export function ToggleOptions() {
  return (
    <>
      <section className="rounded-[0.75rem] bg-white p-[1.5rem] shadow-sm dark:bg-gray-800">
        <h2 className="mb-[1rem] text-[1.25rem] font-semibold">Current Problem:</h2>
        <GroupByListRow id="current" className="bg-gray-200 text-gray-500 dark:bg-gray-700" switchClassName="data-[state=unchecked]:bg-gray-300" />
        <p className="mt-[0.5rem] text-[0.875rem] text-gray-600 dark:text-gray-400">Der Schalter ist auf dem grauen Hintergrund kaum zu sehen.</p>
      </section>
      {OPTIONS.map((option) => (
        <section key={option.id} className="rounded-[0.75rem] bg-white p-[1.5rem] shadow-sm dark:bg-gray-800">
          <h2 className="mb-[1rem] text-[1.25rem] font-semibold">{option.title}</h2>
          <GroupByListRow id={option.id} className={option.row} switchClassName={option.switchClass} />
          <ul className="mt-[0.75rem] list-disc pl-[1.25rem] text-[0.875rem] text-gray-600 dark:text-gray-300">
            {option.points.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </section>
      ))}
      <section className="rounded-[0.75rem] border border-green-200 bg-green-50 p-[1.5rem] dark:border-green-900 dark:bg-green-950/30">
        <h2 className="mb-[0.5rem] text-[1.25rem] font-semibold">Empfehlung: Option 1</h2>
        <p className="mb-[0.75rem] text-[0.875rem]">Rahmen und heller Hintergrund machen den Schalter sichtbar, ohne aufzufallen.</p>
        <pre className="overflow-x-auto rounded-[0.5rem] bg-gray-900 p-[1rem] text-[0.75rem] text-gray-100">{OPTION_1_SOURCE}</pre>
      </section>
    </>
  );
}
