import { TaskBoard } from "./tasks/TaskBoard";

export default function TaskPage() {
  return <TaskBoard />;
}
