import { DesignCard, DesignSheet } from "@/app/design/Sheet";
import { SortableBoxes } from "./SortableBoxes";

export default function TestDndPage() {
  return (
    <DesignSheet title="Drag & Drop Test" intro="Boxen mit der Maus ziehen, oder mit Tab wählen, Leertaste, Pfeiltasten und Leertaste.">
      <DesignCard>
        <SortableBoxes />
      </DesignCard>
    </DesignSheet>
  );
}
