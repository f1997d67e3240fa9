import { LoginForm } from "./LoginForm";

export default function AdminLoginPage() {
  return <LoginForm />;
}
