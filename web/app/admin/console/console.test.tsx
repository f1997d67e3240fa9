import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { LoginForm } from "../login/LoginForm";
import { UsersList } from "../users/UsersList";
import { filterUsersByEmail, joinedDate } from "../users/users";
import { VanityForm } from "../vanity-sync-codes/VanityForm";
import { AdminConsole } from "./AdminConsole";
import { AdminBackendProvider } from "./BackendContext";
import type { AdminBackend, AdminUserRow, SignInResult } from "./backend";
import { Dashboard } from "./Dashboard";

const nav = vi.hoisted(() => ({ pathname: "/admin", push: vi.fn(), replace: vi.fn() }));
vi.mock("next/navigation", () => ({
  usePathname: () => nav.pathname,
  useRouter: () => ({ push: nav.push, replace: nav.replace }),
}));

const ADMIN = { id: "11111111-2222-3333-4444-555555555555", email: "boss@example.test" };

function fakeBackend(overrides: Partial<AdminBackend> = {}): AdminBackend {
  return {
    currentAccount: vi.fn(async () => ADMIN),
    signIn: vi.fn(async () => ({ ok: true as const, account: ADMIN })),
    signOut: vi.fn(async () => {}),
    hasAdminRow: vi.fn(async () => true),
    accessToken: vi.fn(async () => "admin-token"),
    countLiveTasks: vi.fn(async () => 1234),
    listUsers: vi.fn(async () => ({ users: [], total: 0 })),
    ...overrides,
  };
}

function renderWith(backend: AdminBackend, ui: ReactNode) {
  return render(<AdminBackendProvider backend={backend}>{ui}</AdminBackendProvider>);
}

beforeEach(() => {
  nav.pathname = "/admin";
  nav.push.mockReset();
  nav.replace.mockReset();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("console frame", () => {
  it("sends a signed-out visitor to the sign-in page, showing only the check meanwhile", async () => {
    renderWith(fakeBackend({ currentAccount: vi.fn(async () => null) }), <AdminConsole>secret page</AdminConsole>);
    expect(screen.getByText("Checking admin access...")).toBeInTheDocument();
    await waitFor(() => expect(nav.replace).toHaveBeenCalledWith("/admin/login"));
    expect(screen.queryByText("secret page")).toBeNull();
  });

  it("signs out an account without an admin row and leaves for /unauthorized", async () => {
    const backend = fakeBackend({ hasAdminRow: vi.fn(async () => false) });
    renderWith(backend, <AdminConsole>secret page</AdminConsole>);
    await screen.findByText("Access Denied");
    expect(screen.getByText("You don't have admin privileges")).toBeInTheDocument();
    expect(backend.signOut).toHaveBeenCalledOnce();
    expect(nav.replace).toHaveBeenCalledWith("/unauthorized");
    expect(screen.queryByText("secret page")).toBeNull();
  });

  it("shows Access Denied without navigating when the check fails", async () => {
    renderWith(fakeBackend({ currentAccount: vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))) }), <AdminConsole>x</AdminConsole>);
    await screen.findByText("Access Denied");
    expect(console.error).toHaveBeenCalledWith("Error checking admin access:", expect.any(TypeError));
    expect(nav.replace).not.toHaveBeenCalled();
  });

  it("admits an admin once, with the sidebar, and logs out to the sign-in page", async () => {
    const backend = fakeBackend();
    const { rerender } = renderWith(backend, <AdminConsole>dashboard body</AdminConsole>);
    await screen.findByText("dashboard body");
    expect(screen.getByText("boss@example.test")).toBeInTheDocument();
    expect(screen.getByText("B")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Dashboard" })).toHaveAttribute("aria-current", "page");
    expect(screen.getAllByRole("link").map((a) => a.getAttribute("href"))).toEqual(["/admin", "/admin/users", "/admin/vanity-sync-codes"]);

    nav.pathname = "/admin/users";
    rerender(
      <AdminBackendProvider backend={backend}>
        <AdminConsole>users body</AdminConsole>
      </AdminBackendProvider>,
    );
    await screen.findByText("users body");
    expect(backend.currentAccount).toHaveBeenCalledOnce();

    fireEvent.click(screen.getByTitle("Logout"));
    await waitFor(() => expect(nav.push).toHaveBeenCalledWith("/admin/login"));
    expect(backend.signOut).toHaveBeenCalledOnce();
  });

  it("opens and closes the sidebar below the wide layout", async () => {
    renderWith(fakeBackend(), <AdminConsole>body</AdminConsole>);
    await screen.findByText("body");
    const sidebar = document.querySelector("aside")!;
    expect(sidebar).toHaveAttribute("data-open", "false");
    fireEvent.click(screen.getByLabelText("Open menu"));
    expect(sidebar).toHaveAttribute("data-open", "true");
    fireEvent.click(screen.getByTestId("sidebar-backdrop"));
    expect(sidebar).toHaveAttribute("data-open", "false");
    fireEvent.click(screen.getByLabelText("Open menu"));
    fireEvent.click(screen.getByLabelText("Close menu"));
    expect(sidebar).toHaveAttribute("data-open", "false");
  });

  it("shows the sign-in page without the check", () => {
    nav.pathname = "/admin/login";
    const backend = fakeBackend();
    renderWith(backend, <AdminConsole>the form</AdminConsole>);
    expect(screen.getByText("the form")).toBeInTheDocument();
    expect(backend.currentAccount).not.toHaveBeenCalled();
  });
});

describe("sign-in page", () => {
  async function submit(backend: AdminBackend) {
    renderWith(backend, <LoginForm />);
    fireEvent.change(screen.getByLabelText("Email Address"), { target: { value: "ann@example.test" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "secret-pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign In" }));
  }

  it.each([
    ["a refused password", { signIn: vi.fn(async () => ({ ok: false as const })) }, "Invalid email or password", false],
    ["an account without an admin row", { hasAdminRow: vi.fn(async () => false) }, "You don't have admin privileges", true],
    ["a service that can't be reached", { signIn: vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))) }, "An error occurred during login", false],
  ])("%s shows its message, keeps the fields and stays", async (_name, overrides, message, signsOut) => {
    const backend = fakeBackend(overrides);
    await submit(backend);
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(screen.getByLabelText("Email Address")).toHaveValue("ann@example.test");
    expect(screen.getByLabelText("Password")).toHaveValue("secret-pw");
    expect(backend.signOut).toHaveBeenCalledTimes(signsOut ? 1 : 0);
    expect(nav.push).not.toHaveBeenCalled();
  });

  it("an admin goes to the dashboard; the button is busy meanwhile", async () => {
    let finish!: (v: { ok: true; account: typeof ADMIN }) => void;
    const backend = fakeBackend({ signIn: vi.fn(() => new Promise<SignInResult>((r) => (finish = r))) });
    await submit(backend);
    expect(screen.getByRole("button", { name: "Signing in..." })).toBeDisabled();
    await act(async () => finish({ ok: true, account: ADMIN }));
    await waitFor(() => expect(nav.push).toHaveBeenCalledWith("/admin"));
    expect(backend.signIn).toHaveBeenCalledWith("ann@example.test", "secret-pw");
  });
});

describe("dashboard", () => {
  it.each([
    ["the live task count", vi.fn(async () => 1234), "1,234"],
    ["0 when the count fails", vi.fn(async () => Promise.reject(new Error("42501"))), "0"],
  ])("shows %s", async (_name, countLiveTasks, shown) => {
    renderWith(fakeBackend({ countLiveTasks }), <Dashboard />);
    expect(await screen.findByTestId("total-tasks")).toHaveTextContent(shown);
  });
});

const users: AdminUserRow[] = [
  { id: "aaaaaaaa-0000-0000-0000-000000000001", email: "ann.lee@example.test", created_at: "2025-01-05T12:00:00Z", is_super_admin: true },
  { id: "bbbbbbbb-0000-0000-0000-000000000002", email: "bob@example.test", created_at: "2024-12-31T12:00:00Z", is_super_admin: null },
];

describe("users page", () => {
  it("filters e-mails ignoring case", () => {
    expect(filterUsersByEmail(users, "ANN.LEE").map((u) => u.email)).toEqual(["ann.lee@example.test"]);
    expect(filterUsersByEmail(users, "  ").length).toBe(2);
    expect(filterUsersByEmail(users, "zed")).toEqual([]);
    expect(joinedDate("2025-01-05T12:00:00Z")).toBe("Jan 5, 2025");
  });

  it("lists the accounts with shield, short id, date and total; a search in capitals goes to the server", async () => {
    const listUsers = vi.fn(async ({ search }: { search: string }) => {
      const found = filterUsersByEmail(users, search);
      return { users: found, total: found.length };
    });
    renderWith(fakeBackend({ listUsers }), <UsersList />);
    const ann = await screen.findByText("ann.lee@example.test");
    expect(ann.closest("tr")).toHaveTextContent("ID: aaaaaaaa...");
    expect(ann.closest("tr")).toHaveTextContent("Jan 5, 2025");
    expect(screen.getAllByTestId("super-admin")).toHaveLength(1);
    expect(screen.getByTestId("total-users")).toHaveTextContent("2");

    fireEvent.change(screen.getByPlaceholderText("Search users by email..."), { target: { value: "BOB" } });
    expect(screen.queryByText("ann.lee@example.test")).toBeNull(); // filtered at once
    await waitFor(() => expect(listUsers).toHaveBeenLastCalledWith({ search: "BOB", offset: 0, limit: 50 }));
    expect(screen.getByText("bob@example.test")).toBeInTheDocument();
    expect(screen.getByTestId("total-users")).toHaveTextContent("2");

    fireEvent.change(screen.getByPlaceholderText("Search users by email..."), { target: { value: "nobody" } });
    expect(await screen.findByText("No users found")).toBeInTheDocument();
  });

  it("loads further pages on request", async () => {
    const many = Array.from({ length: 60 }, (_, i) => ({ ...users[1], id: `id-${i}`, email: `u${i}@example.test` }));
    const listUsers = vi.fn(async ({ offset, limit }: { offset: number; limit: number }) => ({ users: many.slice(offset, offset + limit), total: 60 }));
    renderWith(fakeBackend({ listUsers }), <UsersList />);
    await screen.findByText("u49@example.test");
    expect(screen.queryByText("u50@example.test")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Show more/ }));
    await screen.findByText("u59@example.test");
    expect(screen.queryByRole("button", { name: /Show more/ })).toBeNull();
  });

  it("stays empty when loading fails", async () => {
    renderWith(fakeBackend({ listUsers: vi.fn(async () => Promise.reject(new Error("down"))) }), <UsersList />);
    expect(await screen.findByText("No users found")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("Error loading users:", expect.any(Error));
  });
});

describe("vanity page", () => {
  const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

  function fill(oldCode: string, newCode: string) {
    fireEvent.change(field("Aktueller Sync Code"), { target: { value: oldCode } });
    fireEvent.change(field("Neuer Vanity Sync Code"), { target: { value: newCode } });
  }

  it("formats while typing and refuses a bad code without a request", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    renderWith(fakeBackend(), <VanityForm />);
    const submit = screen.getByRole("button", { name: /Sync Code ändern/ });
    expect(submit).toBeDisabled();
    fill("ab-cd 12ef gh", "team2026");
    expect(field("Aktueller Sync Code").value).toBe("ABCD-12EF-GH");
    expect(field("Neuer Vanity Sync Code").value).toBe("TEAM-2026");
    fireEvent.click(submit);
    expect(await screen.findByRole("alert")).toHaveTextContent("Sync code must be exactly 8 or 16 characters");
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it("sends with the admin's token, shows the details and empties the fields", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch").mockResolvedValue(
      new Response(JSON.stringify({ success: true, old_code: "ABCD-EFGH", new_code: "TEAM-2026", tasks_updated: 7 }), { status: 200 }),
    );
    renderWith(fakeBackend(), <VanityForm />);
    fill("abcdefgh", "team2026");
    fireEvent.click(screen.getByRole("button", { name: /Sync Code ändern/ }));
    const box = await screen.findByRole("status");
    expect(box).toHaveTextContent("Sync code changed successfully");
    expect(box).toHaveTextContent("Alter Code: ABCD-EFGH");
    expect(box).toHaveTextContent("Neuer Code: TEAM-2026");
    expect(box).toHaveTextContent("Tasks aktualisiert: 7");
    expect(box).toHaveTextContent("Geräte aktualisiert: 0");
    expect([field("Aktueller Sync Code").value, field("Neuer Vanity Sync Code").value]).toEqual(["", ""]);
    const init = fetchSpy.mock.calls[0][1]!;
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer admin-token");
  });

  it("shows the server's refusal and keeps the fields", async () => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(JSON.stringify({ success: false, error: "The new sync code exists already" }), { status: 200 }));
    renderWith(fakeBackend(), <VanityForm />);
    fill("abcdefgh", "team2026");
    fireEvent.click(screen.getByRole("button", { name: /Sync Code ändern/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The new sync code exists already");
    expect(field("Neuer Vanity Sync Code").value).toBe("TEAM-2026");
    expect(console.error).toHaveBeenCalledWith("Error changing sync code:", "The new sync code exists already");
  });
});
