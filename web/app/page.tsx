export default function TaskPage() {
  return (
    <main>
      <h1>Q7 Task Manager</h1>
    </main>
  );
}
