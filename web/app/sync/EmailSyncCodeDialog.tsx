"use client";
// Sends the sync code to an address through the product site's API.
import * as React from "react";
import { Loader2 } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/app/components/ui/dialog";
import { Input } from "@/app/components/ui/input";
import type { Logger } from "@/app/tasks/types";
import { SYNC_CODE_HEADER } from "./databaseClient";
import { LockedDialog } from "./LockedDialog";
import { isUnreachable } from "./networkFailure";
import { useSyncDialogServices, type SyncDialogServices } from "./syncDialogServices";

export interface EmailSyncCodeDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  syncCode: string;
  onSuccess?: () => void;
}

export const EMAIL_PATH = "/api/sync-code/email";
const EMAIL_FORM = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The whole field must be one address: a blank anywhere refuses it. */
export function isValidEmail(value: string): boolean {
  return EMAIL_FORM.test(value);
}

export const SERVER_UNREACHABLE = "The server can't be reached right now. Please check your connection and try again.";

export type EmailSendResult = { ok: true } | { ok: false; text: string };

function failureText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  if (!message) return "Failed to send email. Please try again later.";
  if (message.includes("JSON")) return "Server error. Please check your connection and try again.";
  return message;
}

function memberText(body: unknown, key: string): string | null {
  if (typeof body !== "object" || body === null) return null;
  const value = (body as Record<string, unknown>)[key];
  return typeof value === "string" && value !== "" ? value : null;
}

/** Sends the code; the reply's body is never logged (it may repeat the code). */
export async function sendSyncCodeEmail(
  syncCode: string,
  email: string,
  services: Pick<SyncDialogServices, "postApi"> & { log: Logger },
): Promise<EmailSendResult> {
  try {
    // The site mails a code only to a caller that holds it, as the table API asks.
    let response: Response;
    try {
      response = await services.postApi(EMAIL_PATH, { sync_code: syncCode, email: email.trim() }, { [SYNC_CODE_HEADER]: syncCode });
    } catch (error) {
      // The request itself failed: its text is the browser's, for the log only.
      services.log.error("[EMAIL] Request failed:", error instanceof Error ? error.message : String(error));
      return { ok: false, text: isUnreachable(error, true) ? SERVER_UNREACHABLE : "Failed to send email. Please try again later." };
    }
    const type = response.headers.get("content-type") ?? "";
    if (!type.includes("application/json")) {
      services.log.error("[EMAIL] Unexpected reply:", response.status, type || "(no content type)");
      throw new Error(
        `Server returned an invalid response (${response.status}). Please check the console for details.`,
      );
    }
    const body: unknown = await response.json();
    const success = response.ok && typeof body === "object" && body !== null && (body as { success?: unknown }).success !== false;
    if (!success) throw new Error(memberText(body, "error") ?? memberText(body, "message") ?? "Failed to send email");
    return { ok: true };
  } catch (error) {
    return { ok: false, text: failureText(error) };
  }
}

export function EmailSyncCodeDialog({ open, onOpenChange, syncCode, onSuccess }: EmailSyncCodeDialogProps) {
  const services = useSyncDialogServices();
  const [email, setEmail] = React.useState("");
  const [error, setError] = React.useState("");
  const [sending, setSending] = React.useState(false);
  const [sentTo, setSentTo] = React.useState<string | null>(null);

  const reset = () => {
    setEmail("");
    setError("");
    setSending(false);
    setSentTo(null);
  };
  const close = () => {
    reset();
    onOpenChange(false);
  };

  const send = async () => {
    if (sending || !email) return;
    if (!isValidEmail(email)) {
      setError("Please enter a valid email address");
      return;
    }
    setError("");
    setSending(true);
    const result = await sendSyncCodeEmail(syncCode, email, services);
    setSending(false);
    if (result.ok) {
      setSentTo(email.trim());
      onSuccess?.();
    } else {
      setError(result.text);
    }
  };

  return (
    <LockedDialog open={open} onOpenChange={onOpenChange} className="max-w-[26rem]" data-sync-dialog="email">
      {sentTo ? (
        <>
          <DialogHeader>
            <DialogTitle>Email Sent!</DialogTitle>
            <DialogDescription>Sync code sent to {sentTo}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button onClick={close}>Done</Button>
          </DialogFooter>
        </>
      ) : (
        <>
          <DialogHeader>
            <DialogTitle>Send Sync Code via Email</DialogTitle>
            <DialogDescription>Enter your email address to receive your sync code</DialogDescription>
          </DialogHeader>
          <Input
            type="text"
            inputMode="email"
            autoComplete="email"
            placeholder="you@example.com"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void send();
              }
            }}
            aria-label="Email address"
          />
          {error && (
            <p role="alert" className="text-[0.875rem] text-red-600" data-email-error="">
              {error}
            </p>
          )}
          <DialogFooter className="gap-[0.5rem]">
            <Button variant="ghost" onClick={close} disabled={sending}>
              Cancel
            </Button>
            <Button onClick={() => void send()} disabled={sending || !email}>
              {sending ? (
                <>
                  <Loader2 className="h-[1rem] w-[1rem] animate-spin" />
                  Sending...
                </>
              ) : (
                "Send"
              )}
            </Button>
          </DialogFooter>
        </>
      )}
    </LockedDialog>
  );
}
