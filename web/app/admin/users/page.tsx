export default function AdminUsersPage() {
  return (
    <main>
      <h1>Users</h1>
    </main>
  );
}
