"use client";
// A working mock of the task window with the chosen variants.
import * as React from "react";
import { DndContext, closestCenter, KeyboardSensor, PointerSensor, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Check, Eye, EyeOff, GripVertical, MoreHorizontal, Pin, X } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { Checkbox } from "@/app/components/ui/checkbox";
import { cn } from "@/app/components/ui/cn";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/app/components/ui/dropdown-menu";
import { Input } from "@/app/components/ui/input";
import { SAMPLE_CODE } from "@/app/design/samples";
import { addTask, duplicateTask, moveTask, SAMPLE_TASKS, shownOrder, togglePin, type MockTask } from "./mockTasks";

interface RowProps {
  task: MockTask;
  editing: boolean;
  onEdit: () => void;
  onSave: (text: string) => void;
  onCancel: () => void;
  onToggleDone: () => void;
  onPin: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
}

function TaskRow({ task, editing, onEdit, onSave, onCancel, onToggleDone, onPin, onDuplicate, onDelete }: RowProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: task.id });
  const [draft, setDraft] = React.useState(task.text);
  React.useEffect(() => setDraft(task.text), [editing, task.text]);
  return (
    <div
      ref={setNodeRef}
      data-mock-task={task.text}
      data-pinned={task.isPinned}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 }}
      className={cn(
        "group flex items-center gap-[0.5rem] border-b border-gray-100 px-[0.75rem] py-[0.5rem] text-[0.875rem] dark:border-gray-700",
        task.isPinned && "bg-pinned-row border-pinned",
      )}
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        aria-label="Drag to reorder"
        data-drag-handle
        className="cursor-grab text-gray-400 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
        {...attributes}
        {...listeners}
      >
        <GripVertical className="h-[1rem] w-[1rem]" aria-hidden />
      </button>
      <Checkbox checked={task.done} onCheckedChange={onToggleDone} aria-label="Complete task" />
      {editing ? (
        <>
          <Input
            autoFocus
            aria-label="Edit task"
            className="h-[1.75rem]"
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") onSave(draft);
              if (e.key === "Escape") onCancel();
            }}
          />
          <button type="button" aria-label="Save" onClick={() => onSave(draft)} className="text-green-600">
            <Check className="h-[1rem] w-[1rem]" aria-hidden />
          </button>
          <button type="button" aria-label="Cancel" onClick={onCancel} className="text-gray-500">
            <X className="h-[1rem] w-[1rem]" aria-hidden />
          </button>
        </>
      ) : (
        <>
          <span className={cn("flex-1", task.done && "text-gray-400 line-through")}>{task.text}</span>
          <button
            type="button"
            aria-label={task.isPinned ? "Unpin task" : "Pin task"}
            onClick={onPin}
            className={cn("text-gray-400 hover:text-amber-500", task.isPinned ? "text-amber-500" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100")}
          >
            <Pin className="h-[1rem] w-[1rem]" aria-hidden />
          </button>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <button type="button" aria-label="Task menu" className="text-gray-400 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100">
                <MoreHorizontal className="h-[1rem] w-[1rem]" aria-hidden />
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem onSelect={onEdit}>Edit</DropdownMenuItem>
              <DropdownMenuItem onSelect={onDuplicate}>Duplicate</DropdownMenuItem>
              <DropdownMenuItem onSelect={onDelete}>Delete</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </>
      )}
    </div>
  );
}

export function TaskMock() {
  const [tasks, setTasks] = React.useState<MockTask[]>(SAMPLE_TASKS);
  const [input, setInput] = React.useState("");
  const [editing, setEditing] = React.useState<string | null>(null);
  const [codeShown, setCodeShown] = React.useState(false);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const shown = shownOrder(tasks);

  const add = () => {
    setTasks((current) => addTask(current, input));
    setInput("");
  };
  const update = (id: string, change: (t: MockTask) => MockTask) => setTasks((current) => current.map((t) => (t.id === id ? change(t) : t)));
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (over) setTasks((current) => moveTask(current, String(active.id), String(over.id)));
  };

  return (
    <div className="mx-auto w-full max-w-[420px] overflow-hidden rounded-[0.75rem] border border-gray-200 bg-white shadow-lg dark:border-gray-700 dark:bg-gray-800">
      <div className="flex items-center justify-between border-b border-gray-200 px-[0.75rem] py-[0.5rem] dark:border-gray-700">
        <div className="flex items-center gap-[0.5rem]">
          <span className="flex h-[1.75rem] w-[1.75rem] items-center justify-center rounded-[0.375rem] bg-black text-[0.75rem] font-bold text-white">Q7</span>
          <span className="font-semibold">Norrivane Tasks</span>
        </div>
        <div className="flex items-center gap-[0.25rem] rounded-full bg-gray-100 px-[0.5rem] py-[0.125rem] font-mono text-[0.75rem] dark:bg-gray-700">
          Sync: <span data-testid="mock-code">{codeShown ? SAMPLE_CODE : "••••••"}</span>
          <button type="button" aria-label={codeShown ? "Hide sync code" : "Show sync code"} onClick={() => setCodeShown(!codeShown)}>
            {codeShown ? <EyeOff className="h-[0.875rem] w-[0.875rem]" aria-hidden /> : <Eye className="h-[0.875rem] w-[0.875rem]" aria-hidden />}
          </button>
        </div>
      </div>
      <div className="flex gap-[0.5rem] p-[0.75rem]">
        <Input placeholder="Add a task..." value={input} onChange={(e) => setInput(e.target.value)} onKeyDown={(e) => e.key === "Enter" && add()} />
        <Button onClick={add}>Add</Button>
      </div>
      {shown.length === 0 ? (
        <p className="px-[0.75rem] py-[2rem] text-center text-[0.875rem] text-gray-500">No tasks yet. Add one above!</p>
      ) : (
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={shown.map((t) => t.id)} strategy={verticalListSortingStrategy}>
            <div>
              {shown.map((task) => (
                <TaskRow
                  key={task.id}
                  task={task}
                  editing={editing === task.id}
                  onEdit={() => setEditing(task.id)}
                  onSave={(text) => {
                    if (text.trim()) update(task.id, (t) => ({ ...t, text: text.trim() }));
                    setEditing(null);
                  }}
                  onCancel={() => setEditing(null)}
                  onToggleDone={() => update(task.id, (t) => ({ ...t, done: !t.done }))}
                  onPin={() => setTasks((current) => togglePin(current, task.id))}
                  onDuplicate={() => setTasks((current) => duplicateTask(current, task.id))}
                  onDelete={() => setTasks((current) => current.filter((t) => t.id !== task.id))}
                />
              ))}
            </div>
          </SortableContext>
        </DndContext>
      )}
    </div>
  );
}
