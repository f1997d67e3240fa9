"use client";
import * as React from "react";
import { Pencil, Sparkles } from "lucide-react";
import { DesignCard } from "@/app/design/Sheet";
import { useTimeout } from "@/app/design/useTimer";
import "@/app/design/design.css";

export const PULSE_STOP_MS = 10000;

const PLAIN = "Zahnarzt anrufen";

function Variant({ title, pulsing, children }: { title: string; pulsing: boolean; children: React.ReactNode }) {
  return (
    <DesignCard title={title}>
      <div className="space-y-[0.75rem]" data-pulsing={pulsing}>
        {children}
        <div className="rounded-[0.375rem] border border-gray-200 px-[0.75rem] py-[0.5rem] text-[0.875rem] dark:border-gray-700">{PLAIN}</div>
      </div>
    </DesignCard>
  );
}

export function PulseVariants() {
  const [pulsing, setPulsing] = React.useState(true);
  useTimeout(() => setPulsing(false), PULSE_STOP_MS);
  const on = (cls: string) => (pulsing ? cls : "");

  return (
    <>
      <Variant title="Variante 1: Orange Glow-Pulse mit schwebendem Hinweis" pulsing={pulsing}>
        <div className={`relative rounded-[0.375rem] border border-orange-300 px-[0.75rem] py-[0.5rem] text-[0.875rem] ${on("q7-glow-pulse")}`}>
          Einkaufen gehen
          {pulsing && (
            <span className="q7-float absolute -top-[1.75rem] right-[0.75rem] rounded bg-orange-500 px-[0.5rem] py-[0.125rem] text-[0.75rem] text-white">
              Double-click to edit
            </span>
          )}
        </div>
      </Variant>

      <Variant title="Variante 2: Blauer Wave-Pulse mit Edit-Icon" pulsing={pulsing}>
        <div className={`group relative flex items-center justify-between rounded-[0.375rem] border border-blue-300 px-[0.75rem] py-[0.5rem] text-[0.875rem] ${on("q7-wave-pulse")}`}>
          Einkaufen gehen
          <Pencil className={`h-[1rem] w-[1rem] text-blue-500 ${on("q7-blink")}`} aria-hidden />
          <span role="tooltip" className="pointer-events-none absolute -bottom-[2rem] left-[0.75rem] hidden rounded bg-blue-600 px-[0.5rem] py-[0.25rem] text-[0.75rem] text-white group-hover:block">
            Tipp: Doppelklick zum Bearbeiten
          </span>
        </div>
      </Variant>

      <Variant title="Variante 3: Rainbow-Border Pulse mit Sparkle-Effekt" pulsing={pulsing}>
        <div className={`rounded-[0.5rem] p-[2px] ${pulsing ? "q7-rainbow-border" : "bg-gray-200 dark:bg-gray-700"}`}>
          <div className="flex items-center justify-between rounded-[0.375rem] bg-gradient-to-r from-pink-50 to-blue-50 px-[0.75rem] py-[0.5rem] text-[0.875rem] dark:from-gray-800 dark:to-gray-800">
            Einkaufen gehen
            <Sparkles className={`h-[1rem] w-[1rem] text-purple-500 ${on("q7-blink")}`} aria-hidden />
          </div>
        </div>
      </Variant>

      <DesignCard title="Empfehlung">
        <p className="text-[0.875rem]">Variante 1: der orange Schein passt zur Akzentfarbe und der schwebende Hinweis sagt, was zu tun ist.</p>
      </DesignCard>
    </>
  );
}
