import Link from "next/link";
import { AccessDenied } from "@/app/admin/console/AccessDenied";

// Where the console sends an account without admin rights (already signed out).
export default function UnauthorizedPage() {
  return (
    <AccessDenied>
      <Link href="/admin/login" className="mt-[1rem] text-[0.875rem] text-gray-700 underline">
        Sign in with another account
      </Link>
    </AccessDenied>
  );
}
