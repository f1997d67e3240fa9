"use client";
import * as React from "react";
import { useRouter } from "next/navigation";
import { AlertCircle, Shield } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { Input } from "@/app/components/ui/input";
import { Label } from "@/app/components/ui/label";
import { NOT_ADMIN_MESSAGE } from "../console/access";
import { useAdminBackend } from "../console/BackendContext";

export function LoginForm() {
  const backend = useAdminBackend();
  const router = useRouter();
  const [email, setEmail] = React.useState("");
  const [password, setPassword] = React.useState("");
  const [error, setError] = React.useState("");
  const [busy, setBusy] = React.useState(false);

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    setError("");
    setBusy(true);
    try {
      const result = await backend.signIn(email, password);
      if (!result.ok) {
        setError("Invalid email or password");
        return;
      }
      if (!(await backend.hasAdminRow(result.account.id))) {
        await backend.signOut();
        setError(NOT_ADMIN_MESSAGE);
        return;
      }
      router.push("/admin");
    } catch (e) {
      console.error("Login error:", e);
      setError("An error occurred during login");
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-gray-100 px-[1rem] text-gray-900">
      <div className="w-full max-w-[28rem] rounded-[0.75rem] bg-white p-[2rem] shadow-md">
        <div className="mb-[1.5rem] flex flex-col items-center text-center">
          <div className="mb-[1rem] flex h-[5rem] w-[5rem] items-center justify-center rounded-[1rem] bg-black">
            <Shield className="h-[2.5rem] w-[2.5rem] text-white" aria-hidden />
          </div>
          <h1 className="text-[1.5rem] font-bold">Admin Login</h1>
          <p className="mt-[0.25rem] text-[0.875rem] text-gray-600">Sign in to access the Q7-Tasks admin dashboard</p>
        </div>
        {error && (
          <div role="alert" data-login-error className="mb-[1rem] flex items-center gap-[0.5rem] rounded-[0.375rem] border border-red-200 bg-red-50 p-[0.75rem] text-[0.875rem] text-red-700">
            <AlertCircle className="h-[1.25rem] w-[1.25rem] shrink-0" aria-hidden />
            <span>{error}</span>
          </div>
        )}
        <form className="space-y-[1rem]" onSubmit={(e) => void submit(e)}>
          <div className="space-y-[0.5rem]">
            <Label htmlFor="admin-email">Email Address</Label>
            <Input
              id="admin-email"
              type="email"
              required
              autoComplete="email"
              placeholder="admin@example.com"
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </div>
          <div className="space-y-[0.5rem]">
            <Label htmlFor="admin-password">Password</Label>
            <Input
              id="admin-password"
              type="password"
              required
              autoComplete="current-password"
              placeholder="Enter your password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </div>
          <Button type="submit" className="w-full" disabled={busy}>
            {busy ? "Signing in..." : "Sign In"}
          </Button>
        </form>
      </div>
    </div>
  );
}
