import type { ReactNode } from "react";
import { Shield } from "lucide-react";
import { NOT_ADMIN_MESSAGE } from "./access";

export function AccessDenied({ children }: { children?: ReactNode }) {
  return (
    <div className="flex min-h-screen flex-col items-center justify-center gap-[0.5rem] bg-gray-50 text-center">
      <Shield className="h-[4rem] w-[4rem] text-red-600" aria-hidden />
      <h1 className="text-[1.5rem] font-bold text-gray-900">Access Denied</h1>
      <p className="text-gray-600">{NOT_ADMIN_MESSAGE}</p>
      {children}
    </div>
  );
}
