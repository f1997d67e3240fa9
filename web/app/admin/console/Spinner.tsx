import { cn } from "@/app/components/ui/cn";

/** A spinning ring; its size comes from the caller's classes. */
export function Spinner({ className }: { className?: string }) {
  return (
    <div
      role="status"
      aria-label="Loading"
      className={cn("animate-spin rounded-full border-2 border-gray-300 border-t-gray-900", className ?? "h-[2rem] w-[2rem]")}
    />
  );
}

export function LoadingBlock({ text }: { text: string }) {
  return (
    <div className="flex flex-col items-center justify-center gap-[0.75rem] py-[3rem] text-gray-600">
      <Spinner />
      <p>{text}</p>
    </div>
  );
}
