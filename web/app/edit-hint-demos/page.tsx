export default function EditHintDemosPage() {
  return (
    <main>
      <h1>Edit hint demos</h1>
    </main>
  );
}
