export default function TestDndPage() {
  return (
    <main>
      <h1>Drag and drop test</h1>
    </main>
  );
}
