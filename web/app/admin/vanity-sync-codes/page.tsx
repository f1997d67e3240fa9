import { VanityForm } from "./VanityForm";

export default function VanitySyncCodesPage() {
  return <VanityForm />;
}
