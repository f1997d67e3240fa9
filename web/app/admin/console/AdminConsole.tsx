"use client";
// The console frame: the access check once on entering, then the sidebar
// (a slide-in panel below 1024 px) around the console's pages. The sign-in
// page is shown as it is.
import * as React from "react";
import Link from "next/link";
import { usePathname, useRouter } from "next/navigation";
import { BarChart3, Key, LogOut, Menu, Users, X } from "lucide-react";
import { cn } from "@/app/components/ui/cn";
import { AccessDenied } from "./AccessDenied";
import { checkAdminAccess, isLoginPath, LOGIN_PATH, UNAUTHORIZED_PATH } from "./access";
import { useAdminBackend } from "./BackendContext";
import { Spinner } from "./Spinner";

type Access = { state: "checking" } | { state: "denied" } | { state: "granted"; email: string };

const NAVIGATION = [
  { href: "/admin", label: "Dashboard", icon: BarChart3 },
  { href: "/admin/users", label: "Users", icon: Users },
  { href: "/admin/vanity-sync-codes", label: "Vanity Sync Codes", icon: Key },
];

export function AdminConsole({ children }: { children: React.ReactNode }) {
  const pathname = usePathname();
  const onLogin = isLoginPath(pathname);
  return onLogin ? <>{children}</> : <CheckedConsole pathname={pathname ?? ""}>{children}</CheckedConsole>;
}

function CheckedConsole({ pathname, children }: { pathname: string; children: React.ReactNode }) {
  const backend = useAdminBackend();
  const router = useRouter();
  const routerRef = React.useRef(router);
  routerRef.current = router;
  const [access, setAccess] = React.useState<Access>({ state: "checking" });
  const [menuOpen, setMenuOpen] = React.useState(false);

  // Once per entry into the console; navigating inside it keeps this frame.
  React.useEffect(() => {
    let live = true;
    void checkAdminAccess(backend).then((result) => {
      if (!live) return;
      if (result.kind === "signed-out") routerRef.current.replace(LOGIN_PATH);
      else if (result.kind === "granted") setAccess({ state: "granted", email: result.email });
      else {
        setAccess({ state: "denied" });
        if (result.kind === "denied") routerRef.current.replace(UNAUTHORIZED_PATH);
      }
    });
    return () => {
      live = false;
    };
  }, [backend]);

  const logout = async () => {
    await backend.signOut().catch((error: unknown) => console.error("Logout error:", error));
    router.push(LOGIN_PATH);
  };

  if (access.state === "checking") {
    return (
      <div className="flex min-h-screen flex-col items-center justify-center gap-[1rem] bg-gray-50 text-gray-600">
        <Spinner className="h-[3rem] w-[3rem]" />
        <p>Checking admin access...</p>
      </div>
    );
  }
  if (access.state === "denied") return <AccessDenied />;

  const email = access.email;
  return (
    <div className="flex h-screen overflow-hidden bg-gray-50">
      {menuOpen && (
        <div data-testid="sidebar-backdrop" className="fixed inset-0 z-40 bg-gray-600/75 lg:hidden" onClick={() => setMenuOpen(false)} />
      )}
      <aside
        data-open={menuOpen}
        className={cn(
          "fixed inset-y-0 left-0 z-50 flex w-[16rem] flex-col bg-gray-900 text-white transition-transform duration-300 ease-in-out lg:static lg:translate-x-0",
          menuOpen ? "translate-x-0" : "-translate-x-full",
        )}
      >
        <div className="flex h-[4rem] items-center justify-between px-[1rem]">
          <div className="flex items-center gap-[0.75rem]">
            <div className="flex h-[2.5rem] w-[2.5rem] items-center justify-center rounded-[0.5rem] bg-black font-bold text-white">Q7</div>
            <span className="text-[1.125rem] font-semibold">Admin</span>
          </div>
          <button type="button" aria-label="Close menu" className="rounded p-[0.25rem] text-gray-400 hover:text-white lg:hidden" onClick={() => setMenuOpen(false)}>
            <X className="h-[1.5rem] w-[1.5rem]" aria-hidden />
          </button>
        </div>
        <nav className="flex-1 space-y-[0.25rem] px-[0.5rem] py-[1rem]">
          {NAVIGATION.map(({ href, label, icon: Icon }) => {
            const active = pathname.replace(/(\.html|\/)$/, "") === href;
            return (
              <Link
                key={href}
                href={href}
                onClick={() => setMenuOpen(false)}
                aria-current={active ? "page" : undefined}
                className={cn(
                  "flex items-center gap-[0.75rem] rounded-[0.375rem] px-[0.75rem] py-[0.5rem] text-[0.875rem] font-medium",
                  active ? "bg-gray-800 text-white" : "text-gray-300 hover:bg-gray-700 hover:text-white",
                )}
              >
                <Icon className="h-[1.25rem] w-[1.25rem]" aria-hidden />
                {label}
              </Link>
            );
          })}
        </nav>
        <div className="flex items-center gap-[0.75rem] border-t border-gray-800 p-[1rem]">
          <div className="flex h-[2rem] w-[2rem] shrink-0 items-center justify-center rounded-full bg-gray-700 text-[0.875rem] font-medium">
            {email.charAt(0).toUpperCase()}
          </div>
          <div className="min-w-0 flex-1">
            <p className="max-w-[140px] truncate text-[0.875rem] font-medium" title={email}>
              {email}
            </p>
            <p className="text-[0.75rem] text-gray-400">Admin</p>
          </div>
          <button type="button" title="Logout" aria-label="Logout" className="rounded p-[0.25rem] text-gray-400 hover:text-white" onClick={() => void logout()}>
            <LogOut className="h-[1.25rem] w-[1.25rem]" aria-hidden />
          </button>
        </div>
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-[4rem] items-center gap-[1rem] bg-white px-[1rem] shadow-sm lg:hidden">
          <button type="button" aria-label="Open menu" className="rounded p-[0.25rem] text-gray-600" onClick={() => setMenuOpen(true)}>
            <Menu className="h-[1.5rem] w-[1.5rem]" aria-hidden />
          </button>
          <span className="text-[1.125rem] font-semibold text-gray-900">Q7-Tasks Admin</span>
        </header>
        <main className="flex-1 overflow-y-auto bg-gray-50 p-[1.5rem] text-gray-900">{children}</main>
      </div>
    </div>
  );
}
