// The task mock's list: pinned tasks first, then by order number.
export interface MockTask {
  id: string;
  text: string;
  isPinned: boolean;
  done: boolean;
  order: number;
}

export const SAMPLE_TASKS: MockTask[] = [
  { id: "t1", text: "Buy groceries for the week", isPinned: false, done: false, order: 0 },
  { id: "t2", text: "Call dentist for appointment", isPinned: true, done: false, order: 1 },
  { id: "t3", text: "Finish quarterly report", isPinned: false, done: false, order: 2 },
  { id: "t4", text: "Review pull requests", isPinned: false, done: false, order: 3 },
];

let nextId = 0;
const newId = () => `m${Date.now().toString(36)}${(nextId++).toString(36)}`;

/** The shown order: pinned first, each group by order number. */
export function shownOrder(tasks: MockTask[]): MockTask[] {
  return [...tasks].sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || a.order - b.order);
}

const renumber = (tasks: MockTask[]) => tasks.map((t, i) => (t.order === i ? t : { ...t, order: i }));

/** A new task at the top of the unpinned ones; a blank text adds nothing. */
export function addTask(tasks: MockTask[], text: string): MockTask[] {
  const trimmed = text.trim();
  if (!trimmed) return tasks;
  const shown = shownOrder(tasks);
  const pinned = shown.filter((t) => t.isPinned);
  const task: MockTask = { id: newId(), text: trimmed, isPinned: false, done: false, order: 0 };
  return renumber([...pinned, task, ...shown.filter((t) => !t.isPinned)]);
}

/** A copy with " (copy)" after its text, at the end of the list. */
export function duplicateTask(tasks: MockTask[], id: string): MockTask[] {
  const source = tasks.find((t) => t.id === id);
  if (!source) return tasks;
  return renumber([...shownOrder(tasks), { ...source, id: newId(), text: `${source.text} (copy)`, isPinned: false }]);
}

export function togglePin(tasks: MockTask[], id: string): MockTask[] {
  return renumber(shownOrder(tasks.map((t) => (t.id === id ? { ...t, isPinned: !t.isPinned } : t))));
}

/** Moves a task onto another's place; pinned ones stay on top. */
export function moveTask(tasks: MockTask[], activeId: string, overId: string): MockTask[] {
  const shown = shownOrder(tasks);
  const from = shown.findIndex((t) => t.id === activeId);
  const to = shown.findIndex((t) => t.id === overId);
  if (from < 0 || to < 0 || from === to) return tasks;
  const moved = [...shown];
  const [task] = moved.splice(from, 1);
  moved.splice(to, 0, task);
  return renumber([...moved.filter((t) => t.isPinned), ...moved.filter((t) => !t.isPinned)]);
}
