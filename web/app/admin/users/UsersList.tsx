"use client";
// The account list, one page at a time from the server (newest first); the
// search runs on the server and filters what is shown at once while typing.
import * as React from "react";
import { Search, Shield } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { Input } from "@/app/components/ui/input";
import { useAdminBackend } from "../console/BackendContext";
import type { AdminUserRow } from "../console/backend";
import { LoadingBlock } from "../console/Spinner";
import { filterUsersByEmail, joinedDate, shortId } from "./users";

export const USERS_PAGE_SIZE = 50;
const SEARCH_DELAY_MS = 250;

interface Loaded {
  search: string;
  users: AdminUserRow[];
  total: number;
}

export function UsersList() {
  const backend = useAdminBackend();
  const [search, setSearch] = React.useState("");
  const [loaded, setLoaded] = React.useState<Loaded | null>(null);
  const [allUsers, setAllUsers] = React.useState<number | null>(null);
  const [loadingMore, setLoadingMore] = React.useState(false);
  const latest = React.useRef(0);

  const load = React.useCallback(
    async (query: string, offset: number, previous: AdminUserRow[]) => {
      const ticket = ++latest.current;
      try {
        const page = await backend.listUsers({ search: query.trim(), offset, limit: USERS_PAGE_SIZE });
        if (ticket !== latest.current) return; // a newer search answered first
        setLoaded({ search: query, users: [...previous, ...page.users], total: page.total });
        if (!query.trim()) setAllUsers(page.total);
      } catch (error) {
        console.error("Error loading users:", error);
        if (ticket === latest.current) setLoaded((current) => current ?? { search: query, users: [], total: 0 });
      }
    },
    [backend],
  );

  const first = React.useRef(true);
  React.useEffect(() => {
    const delay = first.current ? 0 : SEARCH_DELAY_MS;
    first.current = false;
    const timer = setTimeout(() => void load(search, 0, []), delay);
    return () => clearTimeout(timer);
  }, [search, load]);

  const more = async () => {
    if (!loaded) return;
    setLoadingMore(true);
    await load(loaded.search, loaded.users.length, loaded.users);
    setLoadingMore(false);
  };

  const shown = loaded ? filterUsersByEmail(loaded.users, search) : [];
  return (
    <div className="space-y-[1.5rem]">
      <h1 className="text-[1.5rem] font-bold">Users</h1>
      <div className="relative max-w-[28rem]">
        <Search className="pointer-events-none absolute left-[0.75rem] top-1/2 h-[1rem] w-[1rem] -translate-y-1/2 text-gray-400" aria-hidden />
        <Input className="pl-[2.25rem]" placeholder="Search users by email..." value={search} onChange={(e) => setSearch(e.target.value)} />
      </div>
      {loaded === null ? (
        <LoadingBlock text="Loading users..." />
      ) : (
        <>
          <div className="overflow-x-auto rounded-[0.5rem] bg-white shadow-sm">
            <table className="min-w-full divide-y divide-gray-200">
              <thead className="bg-gray-50">
                <tr>
                  <th className="px-[1.5rem] py-[0.75rem] text-left text-[0.75rem] font-medium uppercase tracking-wider text-gray-500">User</th>
                  <th className="px-[1.5rem] py-[0.75rem] text-left text-[0.75rem] font-medium uppercase tracking-wider text-gray-500">Joined</th>
                </tr>
              </thead>
              <tbody className="divide-y divide-gray-200">
                {shown.length === 0 ? (
                  <tr>
                    <td colSpan={2} className="px-[1.5rem] py-[1rem] text-center text-gray-500">
                      No users found
                    </td>
                  </tr>
                ) : (
                  shown.map((user) => (
                    <tr key={user.id} data-user-email={user.email}>
                      <td className="px-[1.5rem] py-[1rem]">
                        <div className="flex items-center gap-[0.75rem]">
                          <div className="flex h-[2.5rem] w-[2.5rem] shrink-0 items-center justify-center rounded-full bg-gray-200 font-medium text-gray-700">
                            {user.email.charAt(0).toUpperCase()}
                          </div>
                          <div>
                            <div className="flex items-center gap-[0.25rem] font-medium">
                              {user.email}
                              {user.is_super_admin === true && <Shield data-testid="super-admin" className="h-[1rem] w-[1rem] text-orange-500" aria-label="Super admin" />}
                            </div>
                            <div className="text-[0.75rem] text-gray-500">ID: {shortId(user.id)}</div>
                          </div>
                        </div>
                      </td>
                      <td className="whitespace-nowrap px-[1.5rem] py-[1rem] text-[0.875rem] text-gray-600">{joinedDate(user.created_at)}</td>
                    </tr>
                  ))
                )}
              </tbody>
            </table>
          </div>
          {loaded.users.length < loaded.total && (
            <div className="flex justify-center">
              <Button variant="ghost" disabled={loadingMore} onClick={() => void more()}>
                {loadingMore ? "Loading..." : `Show more (${loaded.users.length} of ${loaded.total})`}
              </Button>
            </div>
          )}
          <div className="w-fit rounded-[0.5rem] bg-white p-[1.5rem] shadow-sm">
            <p className="text-[0.875rem] font-medium text-gray-600">Total Users</p>
            <p data-testid="total-users" className="text-[1.875rem] font-bold">
              {allUsers ?? loaded.total}
            </p>
          </div>
        </>
      )}
    </div>
  );
}
