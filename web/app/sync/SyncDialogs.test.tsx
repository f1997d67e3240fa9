import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import * as React from "react";
import { SyncDialogs, openDisconnectSyncDialog, openSyncCodeDialog, type SyncDialogsProps } from "./SyncDialogs";
import { preloadSyncDialogs } from "./lazyDialogs";
import { SyncDialogServicesProvider, type SyncDialogServices } from "./syncDialogServices";
import type { RpcResult } from "./syncCodeReplies";
import { SERVICE_PROBE_MS, UNREACHABLE_TITLE, WORK_LOCALLY } from "./SyncCodeDialog";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
// The dialogs' own behaviour; their loading on first open is tested where it lives.
beforeAll(() => preloadSyncDialogs());
beforeEach(() => localStorage.clear());

type Replies = Record<string, RpcResult | Error | (() => Promise<RpcResult>)>;

function fakeServices(replies: Replies = {}, service = { answers: true }) {
  const calls: { fn: string; args: Record<string, unknown> }[] = [];
  const log = { log: vi.fn(), warn: vi.fn(), error: vi.fn() };
  // The looks at an unreachable service wait here until the test runs them.
  const probes: (() => void)[] = [];
  const services: Partial<SyncDialogServices> = {
    probeService: async () => service.answers,
    setTimeout: (fn, ms) => {
      if (ms === SERVICE_PROBE_MS) probes.push(fn);
      else window.setTimeout(fn, ms);
      return () => {};
    },
    rpc: async (fn, args) => {
      calls.push({ fn, args });
      const reply = replies[fn];
      if (reply instanceof Error) throw reply;
      if (typeof reply === "function") return reply();
      return reply ?? { data: null, error: { message: `no reply for ${fn}` } };
    },
    fetchPublicIp: async () => "203.0.113.5",
    browserUserAgent: () => "TestAgent",
    storage: localStorage,
    analytics: {
      logSyncCodeCreated: vi.fn(),
      logSyncCodeJoined: vi.fn(),
      logSyncDisconnected: vi.fn(),
      logSyncManualTriggered: vi.fn(),
    },
    trackUserEvent: vi.fn(),
    copyText: vi.fn(async () => true),
    alert: vi.fn(),
    log,
  };
  return { services, calls, log, probes, service };
}

/** The page around the dialogs: its current code and what it was told. */
function Page({ services, initialCode = null, ...props }: { services: Partial<SyncDialogServices>; initialCode?: string | null } & Partial<SyncDialogsProps>) {
  const [code, setCode] = React.useState<string | null>(initialCode);
  return (
    <SyncDialogServicesProvider services={services}>
      <span data-testid="code">{code ?? "none"}</span>
      <SyncDialogs
        currentSyncCode={code}
        deviceId="windows_1_test"
        onSyncCodeUpdate={(next) => {
          props.onSyncCodeUpdate?.(next);
          setCode(next);
        }}
        onDisconnect={props.onDisconnect ?? (() => {})}
        onCodeCreated={props.onCodeCreated}
        trackOfflineModeOnce={props.trackOfflineModeOnce}
        reload={props.reload ?? (() => {})}
      />
    </SyncDialogServicesProvider>
  );
}

const dialog = (name: string) => document.querySelector(`[data-sync-dialog="${name}"]`);
const errorText = () => document.querySelector("[data-sync-error]")?.textContent ?? null;

function openRequired() {
  act(() => openSyncCodeDialog());
  expect(dialog("code")).not.toBeNull();
}

describe("the required sync code dialog", () => {
  it("has no close button and ignores Esc while there is no code", () => {
    const { services } = fakeServices();
    render(<Page services={services} />);
    openRequired();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    fireEvent.keyDown(dialog("code") as Element, { key: "Escape" });
    expect(dialog("code")).not.toBeNull();
    expect(screen.getByRole("tab", { name: "Generate Code" })).toHaveAttribute("aria-selected", "true");
  });

  it("can be closed once a code is set, and records show_code for it", () => {
    const { services } = fakeServices();
    render(<Page services={services} initialCode="AAAA-BBBB" />);
    act(() => openSyncCodeDialog());
    expect((screen.getByLabelText("Your Sync Code") as HTMLInputElement).value).toBe("AAAA-BBBB");
    expect(services.trackUserEvent).toHaveBeenCalledWith("AAAA-BBBB", "show_code");
    fireEvent.keyDown(dialog("code") as Element, { key: "Escape" });
    expect(dialog("code")).toBeNull();
  });
});

describe("Generate", () => {
  it("adopts the new code, carries the tasks over before the activated dialog, then Copy, Copied!, OK and the reload", async () => {
    localStorage.setItem("tasks", "[]");
    localStorage.setItem("tasks_OLD1-CODE", "[]");
    localStorage.setItem("deviceId", "windows_1_test");
    const { services, calls } = fakeServices({
      create_sync_code: { data: { success: true, sync_code: "NEWC-ODE1-2345-6789", warning: "w", warning_message_en: "Few left." }, error: null },
    });
    const order: string[] = [];
    let finishMove: () => void = () => {};
    const onCodeCreated = vi.fn(
      (code: string) =>
        new Promise<void>((resolve) => {
          order.push(`carry ${code} ${localStorage.getItem("syncCode")}`);
          finishMove = resolve;
        }),
    );
    const reload = vi.fn();
    render(<Page services={services} onCodeCreated={onCodeCreated} reload={reload} />);
    openRequired();
    fireEvent.click(screen.getByRole("button", { name: "Generate Sync Code" }));
    await waitFor(() => expect(onCodeCreated).toHaveBeenCalled());
    expect(calls[0]).toEqual({
      fn: "create_sync_code",
      args: { p_device_id: "windows_1_test", p_ip_address: "203.0.113.5", p_user_agent: "Q7-Tasks/windows/TestAgent" },
    });
    expect(onCodeCreated).toHaveBeenCalledWith("NEWC-ODE1-2345-6789", { wasDisconnected: false, previousCode: null, owedDeletions: {} });
    expect(order).toEqual(["carry NEWC-ODE1-2345-6789 NEWC-ODE1-2345-6789"]);
    expect(localStorage.getItem("tasks")).toBeNull();
    expect(localStorage.getItem("tasks_OLD1-CODE")).toBeNull();
    expect(localStorage.getItem("deviceId")).toBe("windows_1_test");
    // Still moving: the activated dialog waits.
    await new Promise((r) => setTimeout(r, 150));
    expect(dialog("activated")).toBeNull();
    act(() => finishMove());
    await waitFor(() => expect(dialog("activated")).not.toBeNull());
    expect(services.alert).toHaveBeenCalledWith("Warning\n\nFew left.");
    expect(services.analytics?.logSyncCodeCreated).toHaveBeenCalled();
    expect(screen.getByTestId("code").textContent).toBe("NEWC-ODE1-2345-6789");

    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await waitFor(() => expect(dialog("copied")).not.toBeNull());
    expect(services.copyText).toHaveBeenCalledWith("NEWC-ODE1-2345-6789");
    expect(services.trackUserEvent).toHaveBeenCalledWith("NEWC-ODE1-2345-6789", "copy_code");
    fireEvent.keyDown(dialog("copied") as Element, { key: "Escape" });
    expect(dialog("copied")).not.toBeNull();
    expect(reload).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "OK" }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
  });

  it.each([
    ["a failure of the page's own", new Error("Cannot read properties of undefined"), "Failed to create sync code"],
    ["a text reply", { data: "ABCD-EFGH", error: null }, "Invalid response from server"],
    ["a reply without a code", { data: { success: true }, error: null }, "Failed to retrieve new sync code"],
  ])("%s shows its text, clears busy and adopts nothing", async (_name, reply, shown) => {
    localStorage.setItem("tasks", "[{}]");
    const { services } = fakeServices({ create_sync_code: reply as RpcResult | Error });
    const onSyncCodeUpdate = vi.fn();
    render(<Page services={services} onSyncCodeUpdate={onSyncCodeUpdate} />);
    openRequired();
    fireEvent.click(screen.getByRole("button", { name: "Generate Sync Code" }));
    await waitFor(() => expect(errorText()).toBe(shown));
    expect(screen.getByRole("button", { name: "Generate Sync Code" })).toBeEnabled();
    expect(onSyncCodeUpdate).not.toHaveBeenCalled();
    expect(localStorage.getItem("syncCode")).toBeNull();
    expect(localStorage.getItem("tasks")).toBe("[{}]");
  });

  it("locks both buttons with an m:ss countdown that clears itself and the text", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 0, 1, 10, 0, 0));
    const until = new Date(2026, 0, 1, 10, 2, 5).toISOString();
    const { services } = fakeServices({
      create_sync_code: { data: { success: false, error: "rate_limit_exceeded", message_en: "Too many.", blocked_until: until }, error: null },
    });
    render(<Page services={{ ...services, now: () => Date.now() }} />);
    openRequired();
    fireEvent.click(screen.getByRole("button", { name: "Generate Sync Code" }));
    await act(async () => {});
    expect(errorText()).toBe("⛔ Rate Limit Exceeded\n\nLocked until 10:02 AM\n\nToo many.");
    expect(screen.getByRole("button", { name: "Locked (2:05)" })).toBeDisabled();
    fireEvent.click(screen.getByRole("tab", { name: "Enter Code" }));
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Enter Code" }));
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    fireEvent.change(screen.getByPlaceholderText("XXXX-XXXX-XXXX-XXXX"), { target: { value: "ABCD-EFGH" } });
    expect(screen.getByRole("button", { name: "Locked (2:04)" })).toBeDisabled();
    act(() => {
      vi.advanceTimersByTime(124_000);
    });
    expect(screen.getByRole("button", { name: "Link Device" })).toBeEnabled();
    expect(errorText()).toBeNull();
  });
});

describe("the sync service out of reach", () => {
  const down: RpcResult & { status: number } = { data: null, error: { message: "TypeError: Load failed" }, status: 0 };
  const pageText = () => document.body.textContent ?? "";

  it.each([
    { name: "Generate answered by the network's failure", button: "Generate Sync Code", reply: { create_sync_code: down } },
    { name: "Link answered by a thrown network failure", button: "Link Device", reply: { link_device_to_sync_code: new TypeError("Load failed") } },
  ])("$name: says so in words, can be closed, and comes back once the service answers", async ({ button, reply }) => {
    const fake = fakeServices(reply as unknown as Replies);
    render(<Page services={fake.services} />);
    openRequired();
    if (button === "Link Device") {
      fireEvent.mouseDown(screen.getByRole("tab", { name: "Enter Code" }));
      fireEvent.change(await screen.findByPlaceholderText("XXXX-XXXX-XXXX-XXXX"), { target: { value: "ABCD-EFGH" } });
    }
    fireEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent(UNREACHABLE_TITLE));
    expect(pageText()).not.toMatch(/TypeError|Load failed/);
    expect(errorText()).toBeNull();

    fireEvent.keyDown(dialog("code") as Element, { key: "Escape" });
    await waitFor(() => expect(dialog("code")).toBeNull());

    fake.service.answers = false;
    await act(async () => fake.probes.shift()?.());
    expect(dialog("code")).toBeNull();
    fake.service.answers = true;
    await act(async () => fake.probes.shift()?.());
    await waitFor(() => expect(dialog("code")).not.toBeNull());
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull(); // required again
  });

  it("opening while the service is down says so at once, and its button leaves the page to work locally", async () => {
    const fake = fakeServices({}, { answers: false });
    render(<Page services={fake.services} />);
    openRequired();
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent(UNREACHABLE_TITLE));
    expect(fake.calls).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: WORK_LOCALLY }));
    await waitFor(() => expect(dialog("code")).toBeNull());
    expect(screen.getByTestId("code")).toHaveTextContent("none");
  });
});

describe("Link", () => {
  async function link(typed: string, replies: Replies, extra: Partial<SyncDialogsProps> = {}, submit: "click" | "enter" = "click") {
    const fake = fakeServices(replies);
    render(<Page services={fake.services} {...extra} />);
    openRequired();
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Enter Code" }));
    fireEvent.click(screen.getByRole("tab", { name: "Enter Code" }));
    const field = await screen.findByPlaceholderText("XXXX-XXXX-XXXX-XXXX");
    expect(field).toHaveAttribute("maxLength", "19");
    await waitFor(() => expect(field).toHaveFocus());
    fireEvent.change(field, { target: { value: typed } });
    if (submit === "enter") fireEvent.keyDown(field, { key: "Enter" });
    else fireEvent.click(screen.getByRole("button", { name: "Link Device" }));
    return fake;
  }

  it("refuses a 12-character code without a request", async () => {
    const { calls } = await link("ABCD-EFGH-IJKL", {});
    expect(errorText()).toBe("Please enter a valid sync code (format: XXXX-XXXX-XXXX-XXXX)");
    expect(calls).toEqual([]);
  });

  it("sends a pasted code with blanks in groups, in the generated codes' capitals, and adopts it", async () => {
    localStorage.setItem("manuallyDisconnected", "true");
    localStorage.setItem("tasks_OTHR-CODE", "[]");
    const { calls, services } = await link(" abCD EFgh IJKL mnop", { link_device_to_sync_code: { data: { success: true }, error: null } });
    await waitFor(() => expect(dialog("activated")).not.toBeNull());
    expect(calls[0].args.p_sync_code).toBe("ABCD-EFGH-IJKL-MNOP");
    expect(localStorage.getItem("syncCode")).toBe("ABCD-EFGH-IJKL-MNOP");
    expect(localStorage.getItem("manuallyDisconnected")).toBeNull();
    expect(localStorage.getItem("tasks_OTHR-CODE")).toBe("[]");
    expect(services.analytics?.logSyncCodeJoined).toHaveBeenCalled();
  });

  it("the field takes the focus and Enter links a code typed in lower case, read in capitals", async () => {
    const { calls } = await link("w6j6klfr9jp9a7t3", { link_device_to_sync_code: { data: { success: true }, error: null } }, {}, "enter");
    await waitFor(() => expect(localStorage.getItem("syncCode")).toBe("W6J6-KLFR-9JP9-A7T3"));
    expect(calls).toHaveLength(1);
  });

  it("Enter on an empty field asks nothing", async () => {
    const { calls } = await link("", {}, {}, "enter");
    await act(async () => {});
    expect(calls).toEqual([]);
    expect(errorText()).toBeNull();
  });

  it("a wrong code warns first, then shows the attempts left", async () => {
    const { services } = await link("ABCDEFGH", {
      link_device_to_sync_code: {
        data: { success: false, error: "invalid_sync_code", warning: "few", warning_message_en: "Careful.", attempts_remaining_hour: 1 },
        error: null,
      },
    });
    await waitFor(() => expect(errorText()).toBe("Invalid sync code\n\nRemaining attempts: 1/hour, 0/day"));
    expect(services.alert).toHaveBeenCalledWith("Warning\n\nCareful.\n\nRemaining attempts: 1/hour, 0/day");
    expect(localStorage.getItem("syncCode")).toBeNull();
    expect(screen.getByRole("button", { name: "Link Device" })).toBeEnabled();
  });

  it("a true reply links without the analytics event", async () => {
    const { services } = await link("ABCDEFGH", { link_device_to_sync_code: { data: true, error: null } });
    await waitFor(() => expect(localStorage.getItem("syncCode")).toBe("ABCD-EFGH"));
    expect(services.analytics?.logSyncCodeJoined).not.toHaveBeenCalled();
  });
});

describe("Disconnect", () => {
  it("the light one in the dialog drops the code but no data", () => {
    localStorage.setItem("syncCode", "AAAA-BBBB");
    localStorage.setItem("tasks_AAAA-BBBB", "[1]");
    const { services } = fakeServices();
    render(<Page services={services} initialCode="AAAA-BBBB" />);
    act(() => openSyncCodeDialog());
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    expect(dialog("code")).toBeNull();
    expect(screen.getByTestId("code").textContent).toBe("none");
    expect(localStorage.getItem("syncCode")).toBeNull();
    expect(localStorage.getItem("tasks_AAAA-BBBB")).toBe("[1]");
  });

  it("after the light one, Generate hands the old code's owed completions to the move, though the clear took them from storage", async () => {
    localStorage.setItem("syncCode", "AAAA-BBBB");
    localStorage.setItem("pendingTaskDeletions", JSON.stringify({ done: { at: 5, code: "AAAA-BBBB" }, other: { at: 6, code: "CCCC-DDDD" } }));
    const { services } = fakeServices({ create_sync_code: { data: { success: true, sync_code: "NEWC-ODE1-2345-6789" }, error: null } });
    const onCodeCreated = vi.fn(async () => {});
    render(<Page services={services} initialCode="AAAA-BBBB" onCodeCreated={onCodeCreated} />);
    act(() => openSyncCodeDialog());
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    openRequired();
    fireEvent.click(screen.getByRole("button", { name: "Generate Sync Code" }));
    await waitFor(() => expect(onCodeCreated).toHaveBeenCalled());
    expect(onCodeCreated).toHaveBeenCalledWith("NEWC-ODE1-2345-6789", { wasDisconnected: false, previousCode: "AAAA-BBBB", owedDeletions: { done: 5 } });
    expect(localStorage.getItem("pendingTaskDeletions")).toBeNull();
  });

  it("the full one records, clears, empties the page and opens the required dialog", () => {
    localStorage.setItem("syncCode", "AAAA-BBBB");
    localStorage.setItem("tasks_AAAA-BBBB", "[1]");
    localStorage.setItem("deviceId", "windows_1_test");
    const { services } = fakeServices();
    const onDisconnect = vi.fn();
    const trackOfflineModeOnce = vi.fn();
    render(<Page services={services} initialCode="AAAA-BBBB" onDisconnect={onDisconnect} trackOfflineModeOnce={trackOfflineModeOnce} />);
    act(() => openDisconnectSyncDialog());
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    expect(services.analytics?.logSyncDisconnected).toHaveBeenCalledWith("manual_disconnect");
    expect(trackOfflineModeOnce).toHaveBeenCalledWith("AAAA-BBBB", "windows_1_test");
    expect(localStorage.getItem("manuallyDisconnected")).toBe("true");
    expect(localStorage.getItem("tasks_AAAA-BBBB")).toBeNull();
    expect(localStorage.getItem("deviceId")).toBe("windows_1_test");
    expect(onDisconnect).toHaveBeenCalled();
    expect(screen.getByTestId("code").textContent).toBe("none");
    expect(dialog("code")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });
});
