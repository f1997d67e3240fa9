// Rules of the account list that don't depend on the page.
import type { AdminUserRow } from "../console/backend";

/** Accounts whose e-mail contains the search text, ignoring case. */
export function filterUsersByEmail(users: AdminUserRow[], search: string): AdminUserRow[] {
  const needle = search.trim().toLowerCase();
  return needle ? users.filter((u) => u.email.toLowerCase().includes(needle)) : users;
}

/** US English short date, as "Jan 5, 2025". */
export function joinedDate(createdAt: string): string {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
}

export function shortId(id: string): string {
  return `${id.slice(0, 8)}...`;
}
