// The frame of the design pages: a centred scrolling sheet with a card per
// section, following the theme.
import type { ReactNode } from "react";
import { cn } from "@/app/components/ui/cn";

export function DesignSheet({ title, intro, children, wide }: { title: string; intro?: ReactNode; children: ReactNode; wide?: boolean }) {
  return (
    <div className="min-h-screen bg-gray-50 px-[1rem] py-[2rem] text-gray-900 dark:bg-gray-900 dark:text-gray-100">
      <div className={cn("mx-auto space-y-[1.5rem]", wide ? "max-w-[72rem]" : "max-w-[56rem]")}>
        <header className="space-y-[0.5rem]">
          <h1 className="text-[1.875rem] font-bold">{title}</h1>
          {intro && <div className="text-gray-600 dark:text-gray-400">{intro}</div>}
        </header>
        {children}
      </div>
    </div>
  );
}

export function DesignCard({ title, children, className }: { title?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={cn("rounded-[0.75rem] bg-white p-[1.5rem] shadow-sm dark:bg-gray-800", className)}>
      {title && <h2 className="mb-[1rem] text-[1.25rem] font-semibold">{title}</h2>}
      {children}
    </section>
  );
}

export function VariantTitle({ children }: { children: ReactNode }) {
  return <h3 className="mb-[0.5rem] text-[1rem] font-medium">{children}</h3>;
}

export function ProsCons({ pros, cons }: { pros: string[]; cons: string[] }) {
  return (
    <div className="mt-[1rem] grid grid-cols-1 gap-[1rem] text-[0.875rem] sm:grid-cols-2">
      <div>
        <p className="font-medium text-green-700 dark:text-green-400">Vorteile:</p>
        <ul className="list-disc pl-[1.25rem] text-gray-600 dark:text-gray-300">
          {pros.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      </div>
      <div>
        <p className="font-medium text-red-700 dark:text-red-400">Nachteile:</p>
        <ul className="list-disc pl-[1.25rem] text-gray-600 dark:text-gray-300">
          {cons.map((c) => (
            <li key={c}>{c}</li>
          ))}
        </ul>
      </div>
    </div>
  );
}
