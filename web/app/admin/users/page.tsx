import { UsersList } from "./UsersList";

export default function AdminUsersPage() {
  return <UsersList />;
}
