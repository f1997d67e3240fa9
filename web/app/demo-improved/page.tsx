import { DesignCard, DesignSheet } from "@/app/design/Sheet";
import { TaskMock } from "./TaskMock";

export default function DemoImprovedPage() {
  return (
    <DesignSheet title="Q7 Task Manager - Implementierung" intro="Ausgewählte Features: Sync Code (A), Sortierung (A), Task Edit (C improved)">
      <DesignCard>
        <TaskMock />
      </DesignCard>
      <DesignCard title="Implementierte Features">
        <ul className="list-disc space-y-[0.25rem] pl-[1.25rem] text-[0.875rem] text-gray-600 dark:text-gray-300">
          <li>Sync Code (A): Augen-Symbol zeigt oder verbirgt den Code</li>
          <li>Sortierung (A): Griff erscheint beim Darüberfahren, angeheftete Aufgaben bleiben oben</li>
          <li>Task Edit (C verbessert): Menü beim Darüberfahren mit Bearbeiten, Duplizieren und Löschen; Bearbeiten direkt in der Zeile</li>
        </ul>
      </DesignCard>
    </DesignSheet>
  );
}
