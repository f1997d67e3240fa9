"use client";
import * as React from "react";
import { CheckCircle, Key, Loader2, XCircle } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { Input } from "@/app/components/ui/input";
import { Label } from "@/app/components/ui/label";
import { useAdminBackend } from "../console/BackendContext";
import { formatSyncCodeInput, requestVanityRename, validateVanityCodes, type VanityResult } from "./vanityCodes";

const PLACEHOLDER = "XXXX-XXXX oder XXXX-XXXX-XXXX-XXXX";

function CodeField(props: { id: string; label: string; hint: string; value: string; disabled: boolean; onChange: (v: string) => void }) {
  return (
    <div className="space-y-[0.5rem]">
      <Label htmlFor={props.id}>{props.label}</Label>
      <Input
        id={props.id}
        className="h-[3rem] font-mono text-[1.125rem]"
        placeholder={PLACEHOLDER}
        maxLength={19}
        required
        autoComplete="off"
        spellCheck={false}
        disabled={props.disabled}
        value={props.value}
        onChange={(e) => props.onChange(formatSyncCodeInput(e.target.value))}
      />
      <p className="text-[0.75rem] text-gray-500">{props.hint}</p>
    </div>
  );
}

export function VanityForm() {
  const backend = useAdminBackend();
  const [oldCode, setOldCode] = React.useState("");
  const [newCode, setNewCode] = React.useState("");
  const [busy, setBusy] = React.useState(false);
  const [result, setResult] = React.useState<VanityResult | null>(null);

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    setResult(null);
    const invalid = validateVanityCodes(oldCode, newCode);
    if (invalid) {
      setResult({ ok: false, error: invalid });
      return;
    }
    setBusy(true);
    const token = await backend.accessToken().catch(() => null);
    const outcome = await requestVanityRename(oldCode, newCode, token);
    setBusy(false);
    setResult(outcome);
    if (outcome.ok) {
      setOldCode("");
      setNewCode("");
    } else {
      console.error("Error changing sync code:", outcome.error);
    }
  };

  return (
    <div className="max-w-[56rem] space-y-[1.5rem]">
      <div>
        <h1 className="flex items-center gap-[0.5rem] text-[1.5rem] font-bold">
          <Key className="h-[1.5rem] w-[1.5rem]" aria-hidden />
          Vanity Sync Codes
        </h1>
        <p className="text-gray-600">Ändere bestehende Sync-Codes zu benutzerdefinierten Vanity Codes</p>
      </div>
      <div className="rounded-[0.5rem] bg-white p-[1.5rem] shadow-sm">
        <h2 className="text-[1.125rem] font-semibold">Sync Code ändern</h2>
        <p className="mb-[1rem] text-[0.875rem] text-gray-600">
          Erlaubte Formate: <strong>XXXX-XXXX</strong> (8 Zeichen) oder <strong>XXXX-XXXX-XXXX-XXXX</strong> (16 Zeichen)
        </p>
        <form className="space-y-[1rem]" onSubmit={(e) => void submit(e)}>
          <div className="grid grid-cols-1 gap-[1rem] md:grid-cols-2">
            <CodeField id="old-code" label="Aktueller Sync Code" hint="Der zu ändernde Sync-Code" value={oldCode} disabled={busy} onChange={setOldCode} />
            <CodeField
              id="new-code"
              label="Neuer Vanity Sync Code"
              hint="Der neue gewünschte Sync-Code (8 oder 16 Zeichen)"
              value={newCode}
              disabled={busy}
              onChange={setNewCode}
            />
          </div>
          {result && (
            <div
              role={result.ok ? "status" : "alert"}
              data-result={result.ok ? "success" : "error"}
              className={
                result.ok
                  ? "rounded-[0.375rem] border border-green-200 bg-green-50 p-[1rem] text-green-800"
                  : "flex items-center gap-[0.5rem] rounded-[0.375rem] border border-red-200 bg-red-50 p-[1rem] text-red-700"
              }
            >
              {result.ok ? (
                <>
                  <div className="flex items-center gap-[0.5rem]">
                    <CheckCircle className="h-[1.25rem] w-[1.25rem] shrink-0" aria-hidden />
                    <span>{result.message}</span>
                  </div>
                  <div className="mt-[0.75rem] rounded-[0.375rem] bg-gray-50 p-[0.75rem] text-[0.875rem] text-gray-700">
                    <p className="mb-[0.25rem] font-medium">Änderungsdetails:</p>
                    <p>
                      Alter Code: <strong className="font-mono">{result.details.oldCode}</strong>
                    </p>
                    <p>
                      Neuer Code: <strong className="font-mono text-green-700">{result.details.newCode}</strong>
                    </p>
                    <p>
                      Tasks aktualisiert: <strong>{result.details.tasksUpdated}</strong>
                    </p>
                    <p>
                      Geräte aktualisiert: <strong>{result.details.devicesUpdated}</strong>
                    </p>
                  </div>
                </>
              ) : (
                <>
                  <XCircle className="h-[1.25rem] w-[1.25rem] shrink-0" aria-hidden />
                  <span>{result.error}</span>
                </>
              )}
            </div>
          )}
          <div className="flex justify-end">
            <Button type="submit" className="min-w-[150px]" disabled={busy || !oldCode || !newCode}>
              {busy ? (
                <>
                  <Loader2 className="h-[1rem] w-[1rem] animate-spin" aria-hidden />
                  Wird geändert...
                </>
              ) : (
                <>
                  <Key className="h-[1rem] w-[1rem]" aria-hidden />
                  Sync Code ändern
                </>
              )}
            </Button>
          </div>
        </form>
      </div>
      <div className="rounded-[0.5rem] border border-blue-200 bg-blue-50 p-[1rem] text-[0.875rem] text-blue-900">
        <h3 className="mb-[0.5rem] font-semibold">Wichtige Hinweise</h3>
        <ul className="list-disc space-y-[0.25rem] pl-[1.25rem]">
          <li>Alle Tasks und Geräte-Verknüpfungen werden automatisch aktualisiert</li>
          <li>Die Änderung erfolgt in einer Transaction - bei Fehler wird alles zurückgesetzt</li>
          <li>Der neue Code darf noch nicht existieren</li>
          <li>Nur alphanumerische Zeichen (A-Z, 0-9) sind erlaubt</li>
        </ul>
      </div>
    </div>
  );
}
