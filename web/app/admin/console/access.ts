// The console's access check. It only chooses the view: the server checks
// the admin row again for every piece of admin data it serves.
import type { AdminBackend } from "./backend";

export const LOGIN_PATH = "/admin/login";
export const UNAUTHORIZED_PATH = "/unauthorized";
export const NOT_ADMIN_MESSAGE = "You don't have admin privileges";

export type AccessResult =
  | { kind: "signed-out" }
  | { kind: "granted"; email: string }
  | { kind: "denied" } // an account without an admin row; it has been signed out
  | { kind: "failed" }; // the check itself failed

export async function checkAdminAccess(backend: AdminBackend): Promise<AccessResult> {
  try {
    const account = await backend.currentAccount();
    if (!account) return { kind: "signed-out" };
    if (!(await backend.hasAdminRow(account.id))) {
      await backend.signOut();
      return { kind: "denied" };
    }
    return { kind: "granted", email: account.email };
  } catch (error) {
    console.error("Error checking admin access:", error);
    return { kind: "failed" };
  }
}

export function isLoginPath(pathname: string | null): boolean {
  return (pathname ?? "").replace(/(\.html|\/)$/, "") === LOGIN_PATH;
}
