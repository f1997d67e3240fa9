import { DesignSheet } from "@/app/design/Sheet";
import { PulseVariants } from "./PulseVariants";

export default function PulseVariantsPage() {
  return (
    <DesignSheet title="Prominente Puls-Animation Varianten" intro="Alle Animationen laufen für 10 Sekunden, dann stoppen sie automatisch.">
      <PulseVariants />
    </DesignSheet>
  );
}
