import { Dashboard } from "./console/Dashboard";

export default function AdminPage() {
  return <Dashboard />;
}
