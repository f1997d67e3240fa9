// PLACEHOLDER until web/app/tasks/TaskBoard.tsx lands: the content area's two parts.
export function TaskBoardPlaceholder() {
  return (
    <>
      <div className="task-input-box">
        <input
          type="text"
          placeholder="Add a task..."
          disabled
          className="w-full rounded-md border border-gray-200 px-3 py-1 text-sm dark:border-gray-800"
        />
      </div>
      <div className="scrollbar-hide mt-2 min-h-0 flex-1 overflow-y-auto" />
    </>
  );
}
