import { DesignSheet } from "@/app/design/Sheet";
import { EditHints } from "./EditHints";

export default function EditHintDemosPage() {
  return (
    <DesignSheet title="Doppelklick-Hinweis Varianten">
      <EditHints />
    </DesignSheet>
  );
}
