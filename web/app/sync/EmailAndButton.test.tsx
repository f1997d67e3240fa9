import { afterEach, describe, expect, it, vi } from "vitest";
import type * as React from "react";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { EMAIL_PATH, EmailSyncCodeDialog, SERVER_UNREACHABLE, isValidEmail, sendSyncCodeEmail } from "./EmailSyncCodeDialog";
import { SyncButtonMenu } from "./SyncButtonMenu";
import { SyncDialogServicesProvider, type SyncDialogServices } from "./syncDialogServices";

afterEach(cleanup);

const quiet = () => ({ log: vi.fn(), warn: vi.fn(), error: vi.fn() });

describe("e-mail address check", () => {
  it.each([
    ["me@example.com", true],
    ["a.b+c@mail.example.org", true],
    [" me@example.com", false],
    ["me@example.com ", false],
    ["me @example.com", false],
    ["me@example", false],
    ["@example.com", false],
    ["me@@example.com", false],
    ["me@exa mple.com", false],
    ["", false],
  ])("%j → %s", (address, valid) => expect(isValidEmail(address)).toBe(valid));
});

describe("sending the code by e-mail", () => {
  const reply = (status: number, body: string, type: string | null = "application/json") =>
    new Response(body, { status, headers: type ? { "Content-Type": type } : {} });
  it.each([
    ["a success", reply(200, '{"success":true}'), { ok: true }],
    ["a JSON refusal with error", reply(400, '{"error":"Please enter a valid email address"}'), { ok: false, text: "Please enter a valid email address" }],
    ["a JSON refusal with message", reply(502, '{"message":"Mail relay down"}'), { ok: false, text: "Mail relay down" }],
    ["a JSON refusal with neither", reply(500, "{}"), { ok: false, text: "Failed to send email" }],
    ["success false in a 200", reply(200, '{"success":false}'), { ok: false, text: "Failed to send email" }],
    [
      "an HTML page with status 500",
      reply(500, "<html>oops</html>", "text/html"),
      { ok: false, text: "Server returned an invalid response (500). Please check the console for details." },
    ],
    [
      "no content type",
      reply(200, "ok", null),
      { ok: false, text: "Server returned an invalid response (200). Please check the console for details." },
    ],
    ["broken JSON", reply(200, "{nope"), { ok: false, text: "Server error. Please check your connection and try again." }],
  ])("%s", async (_name, response, result) => {
    const log = quiet();
    const postApi = vi.fn(async () => response);
    expect(await sendSyncCodeEmail("SECR-ETCO-DE12-3456", "me@example.com", { postApi, log })).toEqual(result);
    expect(postApi).toHaveBeenCalledWith(
      EMAIL_PATH,
      { sync_code: "SECR-ETCO-DE12-3456", email: "me@example.com" },
      { "x-sync-code": "SECR-ETCO-DE12-3456" },
    );
    expect(JSON.stringify(log.error.mock.calls)).not.toContain("SECR");
  });

  it("a failed request says so in words, never with the browser's text", async () => {
    const log = quiet();
    const down = async () => {
      throw new TypeError("Failed to fetch");
    };
    expect(await sendSyncCodeEmail("C", "me@example.com", { postApi: down, log })).toEqual({ ok: false, text: SERVER_UNREACHABLE });
    const silent = async () => {
      throw new Error("something odd");
    };
    expect(await sendSyncCodeEmail("C", "me@example.com", { postApi: silent, log })).toEqual({
      ok: false,
      text: "Failed to send email. Please try again later.",
    });
  });

  it("the dialog refuses a blank before the address, sends on Enter and shows where it went", async () => {
    const postApi = vi.fn(async () => new Response('{"success":true}', { headers: { "Content-Type": "application/json" } }));
    const onOpenChange = vi.fn();
    render(
      <SyncDialogServicesProvider services={{ postApi, log: quiet() }}>
        <EmailSyncCodeDialog open onOpenChange={onOpenChange} syncCode="AAAA-BBBB" />
      </SyncDialogServicesProvider>,
    );
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    const field = screen.getByLabelText("Email address");
    fireEvent.change(field, { target: { value: " me@example.com" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByText("Please enter a valid email address")).toBeInTheDocument();
    expect(postApi).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement ?? field, { key: "Escape" });
    expect(onOpenChange).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: "me@example.com" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("Email Sent!")).toBeInTheDocument());
    expect(screen.getByText("Sync code sent to me@example.com")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe("the sync button and its menu", () => {
  function renderButton(props: Partial<React.ComponentProps<typeof SyncButtonMenu>> = {}) {
    // Timers stay in the test's hands: none may outlive the button.
    const timers: { fn: () => void; ms: number; cancelled: boolean }[] = [];
    const services: Partial<SyncDialogServices> = {
      analytics: { logSyncCodeCreated: vi.fn(), logSyncCodeJoined: vi.fn(), logSyncDisconnected: vi.fn(), logSyncManualTriggered: vi.fn() },
      copyText: vi.fn(async () => true),
      log: quiet(),
      setTimeout: (fn, ms) => {
        const timer = { fn, ms, cancelled: false };
        timers.push(timer);
        return () => {
          timer.cancelled = true;
        };
      },
    };
    const handlers = { onSyncClick: vi.fn(), onDisconnect: vi.fn(), onOpenSyncDialog: vi.fn() };
    const view = render(
      <SyncDialogServicesProvider services={services}>
        <SyncButtonMenu currentSyncCode="abcdEFGH1234wxyz" syncStatus="idle" lastSyncTime={null} {...handlers} {...props} />
      </SyncDialogServicesProvider>,
    );
    return { services, handlers, timers, view, button: () => document.querySelector("[data-sync-button]") as HTMLElement };
  }

  it.each([
    ["idle", true, "ok"],
    ["error", true, "error"],
    ["idle", false, "error"],
    ["syncing", false, "syncing"],
  ] as const)("%s and online %s shows %s", (syncStatus, isOnline, state) => {
    const { button } = renderButton({ syncStatus, isOnline });
    expect(button()).toHaveAttribute("data-sync-state", state);
  });

  it("shows the cloud's problem as an error, in its tooltip and its menu, even while online and idle", async () => {
    const problem = "refused the cloud's certificate: the certificate of 10.77.0.10 is not signed by a trusted authority";
    const { button } = renderButton({ syncStatus: "idle", isOnline: true, cloudProblem: problem });
    expect(button()).toHaveAttribute("data-sync-state", "error");
    expect(button().title).toBe(`Sync failed: ${problem}\nClick to sync`);
    fireEvent.contextMenu(button());
    expect((await screen.findByText(/^Sync failed:/)).textContent).toBe(`Sync failed: ${problem}`);
  });

  it("tells the last sync time in its tooltip", () => {
    const at = new Date(2026, 0, 1, 9, 30, 0);
    const { button } = renderButton({ lastSyncTime: at });
    expect(button().title).toBe(`Click to sync\nLast sync: ${at.toLocaleTimeString()}`);
    cleanup();
    expect(renderButton().button().title).toBe("Click to sync");
  });

  it("a click syncs; a right click opens the menu, which shows and copies the grouped code", async () => {
    const { services, handlers, button } = renderButton();
    fireEvent.click(button());
    expect(services.analytics?.logSyncManualTriggered).toHaveBeenCalledTimes(1);
    expect(handlers.onSyncClick).toHaveBeenCalledTimes(1);
    expect(document.querySelector("[data-sync-menu]")).toBeNull();

    fireEvent.contextMenu(button());
    await screen.findByText("Show Code");
    fireEvent.click(screen.getByText("Show Code"));
    expect(document.querySelector("[data-sync-menu-code]")?.textContent).toBe("abcd-EFGH-1234-wxyz");
    fireEvent.click(screen.getByText("Copy Code"));
    await screen.findByText("Copied!");
    expect(services.copyText).toHaveBeenCalledWith("abcd-EFGH-1234-wxyz");
    fireEvent.click(screen.getByText("Manage Sync"));
    expect(handlers.onOpenSyncDialog).toHaveBeenCalled();
    expect(handlers.onSyncClick).toHaveBeenCalledTimes(1);
  });

  it("'Copied!' goes back after its time, and its timer dies with the button", async () => {
    const { timers, view, button } = renderButton();
    fireEvent.contextMenu(button());
    fireEvent.click(await screen.findByText("Copy Code"));
    await screen.findByText("Copied!");
    expect(timers).toHaveLength(1);
    act(() => timers[0].fn());
    expect(screen.queryByText("Copied!")).toBeNull();
    expect(screen.getByText("Copy Code")).toBeInTheDocument();

    fireEvent.click(screen.getByText("Copy Code"));
    await screen.findByText("Copied!");
    expect(timers).toHaveLength(2);
    view.unmount();
    expect(timers.map((t) => t.cancelled)).toEqual([false, true]);
  });
});
