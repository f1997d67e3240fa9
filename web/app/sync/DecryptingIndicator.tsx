"use client";
// The header's small spinner while a sync decrypts many rows.
import { Loader2 } from "lucide-react";
import { useSyncState } from "./syncState";

export function DecryptingIndicator() {
  const { isDecrypting } = useSyncState();
  if (!isDecrypting) return null;
  return (
    <span title="Decrypting tasks..." className="flex items-center gap-1 text-xs text-gray-500 dark:text-gray-400" data-decrypting="">
      <Loader2 className="h-3 w-3 animate-spin" aria-hidden />
      Decrypting...
    </span>
  );
}
