import { DesignSheet } from "@/app/design/Sheet";
import { FeatureDemo } from "./FeatureDemo";

export default function DemoPage() {
  return (
    <DesignSheet title="Q7 Task Manager - Feature Demo" wide>
      <FeatureDemo />
    </DesignSheet>
  );
}
