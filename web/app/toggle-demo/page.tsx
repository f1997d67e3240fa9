import { DesignSheet } from "@/app/design/Sheet";
import { ToggleOptions } from "./ToggleOptions";

export default function ToggleDemoPage() {
  return (
    <DesignSheet title="Toggle Visibility Options">
      <ToggleOptions />
    </DesignSheet>
  );
}
