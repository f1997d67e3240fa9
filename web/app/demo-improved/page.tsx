export default function DemoImprovedPage() {
  return (
    <main>
      <h1>Demo (improved)</h1>
    </main>
  );
}
