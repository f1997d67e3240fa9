export default function AdminVanitySyncCodesPage() {
  return (
    <main>
      <h1>Vanity sync codes</h1>
    </main>
  );
}
