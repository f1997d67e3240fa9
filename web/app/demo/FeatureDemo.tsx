"use client";
import * as React from "react";
import { ArrowDown, ArrowUp, Eye, EyeOff, GripVertical, Pencil } from "lucide-react";
import { Input } from "@/app/components/ui/input";
import { DesignCard, VariantTitle } from "@/app/design/Sheet";
import { DEMO_TASKS, SAMPLE_CODE } from "@/app/design/samples";

const row = "flex items-center gap-[0.5rem] rounded-[0.375rem] border border-gray-200 px-[0.75rem] py-[0.5rem] text-[0.875rem] dark:border-gray-700";

function EyeToggle() {
  const [shown, setShown] = React.useState(false);
  return (
    <div className="flex items-center gap-[0.5rem] font-mono">
      <span data-testid="eye-code">{shown ? SAMPLE_CODE : "••••••"}</span>
      <button type="button" aria-label={shown ? "Hide sync code" : "Show sync code"} onClick={() => setShown(!shown)} className="rounded p-[0.25rem] hover:bg-gray-100 dark:hover:bg-gray-700">
        {shown ? <EyeOff className="h-[1rem] w-[1rem]" aria-hidden /> : <Eye className="h-[1rem] w-[1rem]" aria-hidden />}
      </button>
    </div>
  );
}

function CompactToggle() {
  const [shown, setShown] = React.useState(false);
  return (
    <button type="button" onClick={() => setShown(!shown)} className="rounded-full bg-gray-100 px-[0.75rem] py-[0.25rem] font-mono text-[0.75rem] dark:bg-gray-700">
      {shown ? `Sync: ${SAMPLE_CODE}` : "Sync: ••••"}
    </button>
  );
}

function RightClickMenu() {
  const [menu, setMenu] = React.useState(false);
  return (
    <div className="relative space-y-[0.5rem]">
      {DEMO_TASKS.map((task, i) => (
        <div
          key={task.id}
          className={row}
          onContextMenu={(e) => {
            if (i !== 1) return;
            e.preventDefault();
            setMenu(true);
          }}
        >
          {task.text}
        </div>
      ))}
      {menu && (
        <div role="menu" className="absolute left-[8rem] top-[2.5rem] z-10 w-[8rem] rounded-[0.375rem] border border-gray-200 bg-white py-[0.25rem] text-[0.875rem] shadow-lg dark:border-gray-700 dark:bg-gray-800">
          {["Edit", "Pin", "Delete"].map((item) => (
            <div key={item} role="menuitem" className="px-[0.75rem] py-[0.25rem] hover:bg-gray-100 dark:hover:bg-gray-700">
              {item}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function DoubleClickEdit() {
  const [texts, setTexts] = React.useState(DEMO_TASKS.map((t) => t.text));
  const [editing, setEditing] = React.useState<number | null>(null);
  return (
    <div className="space-y-[0.5rem]">
      {texts.map((text, i) =>
        editing === i ? (
          <Input
            key={i}
            autoFocus
            aria-label="Edit task"
            value={text}
            onChange={(e) => setTexts(texts.map((t, j) => (j === i ? e.target.value : t)))}
            onBlur={() => setEditing(null)}
          />
        ) : (
          <div key={i} className={row} onDoubleClick={() => setEditing(i)}>
            {text}
          </div>
        ),
      )}
    </div>
  );
}

export function FeatureDemo() {
  return (
    <>
      <DesignCard title="Bug Fixes">
        <div className="space-y-[1rem]">
          <div>
            <VariantTitle>1. Dark Mode Input (Fixed)</VariantTitle>
            <Input placeholder="Add a task..." />
          </div>
          <div>
            <VariantTitle>2. Window Dragging Area (Fixed)</VariantTitle>
            <div className="rounded-[0.375rem] border-2 border-dashed border-gray-300 p-[1rem] text-center text-[0.875rem] text-gray-500 dark:border-gray-600">
              Draggable header area
            </div>
          </div>
        </div>
      </DesignCard>

      <DesignCard title="Feature 1: Sync Code Toggle">
        <div className="grid grid-cols-1 gap-[1.5rem] md:grid-cols-3">
          <div>
            <VariantTitle>Variant A: Eye Icon Toggle</VariantTitle>
            <EyeToggle />
          </div>
          <div>
            <VariantTitle>Variant B: Blur on Hover</VariantTitle>
            <span className="font-mono blur-[4px] transition hover:blur-none">{SAMPLE_CODE}</span>
          </div>
          <div>
            <VariantTitle>Variant C: Compact Toggle</VariantTitle>
            <CompactToggle />
          </div>
        </div>
      </DesignCard>

      <DesignCard title="Feature 2: Manual Task Sorting">
        <div className="grid grid-cols-1 gap-[1.5rem] md:grid-cols-3">
          <div className="space-y-[0.5rem]">
            <VariantTitle>Variant A: Grip Handle</VariantTitle>
            {DEMO_TASKS.map((t) => (
              <div key={t.id} className={row}>
                <GripVertical className="h-[1rem] w-[1rem] cursor-grab text-gray-400" aria-hidden />
                {t.text}
              </div>
            ))}
          </div>
          <div className="space-y-[0.5rem]">
            <VariantTitle>Variant B: Priority Numbers</VariantTitle>
            {DEMO_TASKS.map((t, i) => (
              <div key={t.id} className={row}>
                <span className="w-[1.25rem] text-gray-400">{i + 1}.</span>
                <span className="flex-1">{t.text}</span>
                <ArrowUp className="h-[1rem] w-[1rem] text-gray-400" aria-hidden />
                <ArrowDown className="h-[1rem] w-[1rem] text-gray-400" aria-hidden />
              </div>
            ))}
          </div>
          <div className="space-y-[0.5rem]">
            <VariantTitle>Variant C: Drag Anywhere</VariantTitle>
            {DEMO_TASKS.map((t) => (
              <div key={t.id} className={`${row} cursor-grab`}>
                <span className="text-gray-400">⋮⋮</span>
                {t.text}
              </div>
            ))}
          </div>
        </div>
      </DesignCard>

      <DesignCard title="Feature 3: Task Editing">
        <div className="grid grid-cols-1 gap-[1.5rem] md:grid-cols-3">
          <div>
            <VariantTitle>Variant A: Right-Click Menu</VariantTitle>
            <RightClickMenu />
          </div>
          <div>
            <VariantTitle>Variant B: Double-Click Edit</VariantTitle>
            <DoubleClickEdit />
          </div>
          <div className="space-y-[0.5rem]">
            <VariantTitle>Variant C: Hover Edit Icon</VariantTitle>
            {DEMO_TASKS.map((t) => (
              <div key={t.id} className={`${row} group justify-between`}>
                {t.text}
                <Pencil className="invisible h-[1rem] w-[1rem] text-gray-500 group-hover:visible" aria-hidden />
              </div>
            ))}
          </div>
        </div>
      </DesignCard>

      <DesignCard title="Implementation Notes">
        <ul className="list-disc space-y-[0.25rem] pl-[1.25rem] text-[0.875rem] text-gray-600 dark:text-gray-300">
          <li>Minimalism: every control earns its place in the small window</li>
          <li>Full dark-theme support for every variant</li>
          <li>Accessibility: keyboard use, labels and visible focus</li>
          <li>Layouts that adapt to small screens</li>
        </ul>
      </DesignCard>
    </>
  );
}
