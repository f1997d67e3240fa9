export default function DemoPage() {
  return (
    <main>
      <h1>Demo</h1>
    </main>
  );
}
