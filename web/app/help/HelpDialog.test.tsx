import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as React from "react";
import { HelpDialog } from "./HelpDialog";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const send = (name: string, detail?: unknown) =>
  act(() => {
    window.dispatchEvent(new CustomEvent(name, { detail }));
  });

const selectedTab = () => screen.getByRole("tab", { selected: true }).textContent;
const closeDialog = () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });

describe("help tabs and events", () => {
  it("opens on the tab set by setHelpTab; other details are ignored; the tab is remembered", async () => {
    render(<HelpDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
    send("setHelpTab", "dataprotection");
    expect(screen.queryByRole("dialog")).toBeNull();
    send("openHelpDialog");
    // The dialog's code loads at its first open.
    expect(await screen.findByRole("dialog", {}, { timeout: 10_000 })).toBeInTheDocument();
    expect(selectedTab()).toBe("Data Protection");
    expect(screen.getByText("Your Sync Code is Your Key")).toBeInTheDocument();
    for (const detail of ["nope", undefined, 3, "Feedback"]) send("setHelpTab", detail);
    expect(selectedTab()).toBe("Data Protection");
    await userEvent.click(screen.getByRole("tab", { name: "Sync" }));
    closeDialog();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await userEvent.click(screen.getByRole("button", { name: "Help" }));
    expect(selectedTab()).toBe("Sync");
    expect(screen.getByRole("heading", { name: "Sync code format" })).toBeInTheDocument();
  });

  it("lists the seven tabs in order and stops listening when unmounted", async () => {
    const { unmount } = render(<HelpDialog />);
    send("openHelpDialog");
    expect((await screen.findAllByRole("tab", {}, { timeout: 10_000 })).map((t) => t.textContent)).toEqual([
      "Quick Start",
      "Tasks",
      "Lists",
      "Sync",
      "Settings",
      "Data Protection",
      "Feedback",
    ]);
    unmount();
    send("openHelpDialog");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

function fakeFetch(...replies: (Response | Error | "hang")[]) {
  const calls: unknown[] = [];
  const fetch = vi.fn((_url: string, init?: RequestInit) => {
    calls.push(JSON.parse(String(init?.body)));
    const next = replies.shift() ?? new Response("{}", { status: 200 });
    if (next === "hang") return new Promise<Response>(() => undefined);
    return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
  });
  return { fetch: fetch as unknown as typeof globalThis.fetch, calls };
}

async function openFeedback(options: Parameters<typeof HelpDialog>[0]) {
  render(<HelpDialog {...options} />);
  send("setHelpTab", "feedback");
  send("openHelpDialog");
  await screen.findByRole("dialog", {}, { timeout: 10_000 });
}

function fill(values: { name?: string; email?: string; message?: string }) {
  for (const [label, value] of [
    ["Name", values.name],
    ["Email", values.email],
    ["Message", values.message],
  ] as const) {
    if (value !== undefined) fireEvent.change(screen.getByLabelText(label), { target: { value } });
  }
}

const submit = () => fireEvent.submit(screen.getByRole("button", { name: /Send Feedback|Sending/ }).closest("form")!);

describe("feedback form", () => {
  it("shows every error at once, sends nothing, and typing clears that field's error", async () => {
    const { fetch } = fakeFetch();
    await openFeedback({ feedback: { fetch } });
    submit();
    expect(screen.getByText("Name is required")).toBeInTheDocument();
    expect(screen.getByText("Email is required")).toBeInTheDocument();
    expect(screen.getByText("Message is required")).toBeInTheDocument();
    fill({ name: "A" });
    expect(screen.queryByText("Name is required")).toBeNull();
    expect(screen.getByText("Email is required")).toBeInTheDocument();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("a refused reply keeps the fields and shows its error; fields survive closing the dialog", async () => {
    const { fetch } = fakeFetch(new Response('{"error":"Try later"}', { status: 500 }));
    await openFeedback({ feedback: { fetch } });
    fill({ name: "Ann", email: "ann@example.test", message: "A long enough message" });
    submit();
    expect(await screen.findByRole("alert")).toHaveTextContent("Try later");
    closeDialog();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    send("openHelpDialog");
    await screen.findByRole("dialog");
    expect(screen.getByLabelText("Message")).toHaveValue("A long enough message");
    expect(screen.getByRole("alert")).toHaveTextContent("Try later");
  });

  it("while sending the button is disabled; a hanging request ends on the network error", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { fetch, calls } = fakeFetch("hang");
    await openFeedback({ feedback: { fetch, timeoutMs: 15_000, log: { error: () => undefined } } });
    fill({ name: "Ann", email: "ann@example.test", message: "A long enough message" });
    submit();
    const button = await screen.findByRole("button", { name: "Sending..." });
    expect(button).toBeDisabled();
    submit();
    expect(calls).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(screen.getByRole("alert")).toHaveTextContent("Network error. Please check your connection and try again.");
    expect(screen.getByRole("button", { name: "Send Feedback" })).toBeEnabled();
  });

  it("thanks for three seconds, even with the dialog closed, then shows the empty form", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { fetch, calls } = fakeFetch(new Response('{"success":true}', { status: 200 }));
    await openFeedback({ feedback: { fetch } });
    fill({ name: "Ann", email: "ann@example.test", message: "  ten chars!  " });
    submit();
    expect(await screen.findByText("Thank you for your feedback!")).toBeInTheDocument();
    expect(calls[0]).toMatchObject({ name: "Ann", email: "ann@example.test", message: "  ten chars!  " });
    closeDialog();
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    send("openHelpDialog");
    await screen.findByRole("dialog");
    expect(screen.queryByText("Thank you for your feedback!")).toBeNull();
    expect(screen.getByLabelText("Name")).toHaveValue("");
    expect(screen.getByLabelText("Message")).toHaveValue("");
  });
});
