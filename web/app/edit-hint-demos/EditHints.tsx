"use client";
import * as React from "react";
import { Lightbulb, X } from "lucide-react";
import { DesignCard, ProsCons, VariantTitle } from "@/app/design/Sheet";
import { useTimeout } from "@/app/design/useTimer";
import "@/app/design/design.css";

export const BANNER_SHOWN_MS = 3000;
export const BANNER_GONE_MS = 13000;

const SAMPLE = ["Einkaufen gehen", "Bericht fertigstellen", "Zahnarzt anrufen"];

function SampleRow({ text, className, children }: { text: string; className?: string; children?: React.ReactNode }) {
  return (
    <div className={`group relative rounded-[0.375rem] border border-gray-200 px-[0.75rem] py-[0.5rem] text-[0.875rem] dark:border-gray-700 ${className ?? ""}`}>
      {text}
      {children}
    </div>
  );
}

export function EditHints() {
  const [banner, setBanner] = React.useState<"waiting" | "shown" | "gone">("waiting");
  useTimeout(() => setBanner((b) => (b === "waiting" ? "shown" : b)), BANNER_SHOWN_MS);
  useTimeout(() => setBanner("gone"), BANNER_GONE_MS);

  return (
    <>
      <DesignCard title="Variante 1: Tooltip beim Hover">
        <div className="space-y-[0.5rem]">
          {SAMPLE.slice(0, 2).map((text, i) => (
            <SampleRow key={text} text={text}>
              {i === 0 && (
                <span
                  role="tooltip"
                  className="pointer-events-none absolute -top-[2rem] left-[0.75rem] hidden rounded bg-gray-900 px-[0.5rem] py-[0.25rem] text-[0.75rem] text-white group-hover:block"
                >
                  Double-click to edit
                </span>
              )}
            </SampleRow>
          ))}
        </div>
        <ProsCons pros={["Erscheint genau dort, wo man klickt", "Stört nicht, solange man nicht zeigt"]} cons={["Auf Touch-Geräten unsichtbar", "Wird leicht übersehen"]} />
      </DesignCard>

      <DesignCard title="Variante 2: Einmaliger Info-Banner">
        {banner === "shown" && (
          <div data-testid="edit-hint-banner" role="status" className="mb-[0.75rem] flex items-start gap-[0.5rem] rounded-[0.5rem] border border-blue-200 bg-blue-50 p-[0.75rem] text-[0.875rem] text-blue-900 dark:border-blue-900 dark:bg-blue-950/40 dark:text-blue-100">
            <Lightbulb className="mt-[0.125rem] h-[1rem] w-[1rem] shrink-0" aria-hidden />
            <p className="flex-1">
              <strong>Tipp:</strong> Doppelklicke auf eine Aufgabe, um sie zu bearbeiten.
            </p>
            <button type="button" aria-label="Hinweis schließen" onClick={() => setBanner("gone")} className="rounded p-[0.125rem] hover:bg-blue-100 dark:hover:bg-blue-900">
              <X className="h-[1rem] w-[1rem]" aria-hidden />
            </button>
          </div>
        )}
        <div className="space-y-[0.5rem]">
          {SAMPLE.map((text) => (
            <SampleRow key={text} text={text} />
          ))}
        </div>
        <ProsCons pros={["Wird sicher gesehen", "Erklärt die Funktion in Worten"]} cons={["Nimmt kurz Platz weg", "Erscheint nur einmal"]} />
      </DesignCard>

      <DesignCard title="Variante 3: Dezente Puls-Animation beim ersten Task">
        <div className="space-y-[0.5rem]">
          {SAMPLE.map((text, i) => (
            <SampleRow key={text} text={text} className={i === 0 ? "q7-soft-pulse" : undefined} />
          ))}
        </div>
        <ProsCons pros={["Lenkt den Blick ohne Text", "Hört von selbst auf"]} cons={["Die Bedeutung bleibt offen", "Kann als Fehler gedeutet werden"]} />
      </DesignCard>

      <DesignCard title="Empfehlung">
        <p className="text-[0.875rem]">Variante 1 und 2 kombinieren: der Banner erklärt die Funktion einmal, der Tooltip erinnert später daran.</p>
      </DesignCard>
    </>
  );
}
