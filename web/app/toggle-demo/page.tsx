export default function ToggleDemoPage() {
  return (
    <main>
      <h1>Toggle demo</h1>
    </main>
  );
}
