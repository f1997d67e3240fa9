export default function PulseVariantsPage() {
  return (
    <main>
      <h1>Pulse variants</h1>
    </main>
  );
}
