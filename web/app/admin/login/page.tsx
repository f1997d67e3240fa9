export default function AdminLoginPage() {
  return (
    <main>
      <h1>Admin sign-in</h1>
    </main>
  );
}
