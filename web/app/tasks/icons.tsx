import * as React from "react";

export type IconSize = "small" | "medium" | "large";
const PIXELS: Record<IconSize, number> = { small: 12, medium: 14, large: 16 };
// The same in both themes.
const PINNED = "#f59e0b";
const WITH_REMINDER = "#FF9800";
const OFF = "#737373";

export function PinIcon({ isPinned, size = "medium" }: { isPinned: boolean; size?: IconSize }) {
  const px = PIXELS[size];
  const color = isPinned ? PINNED : OFF;
  return (
    <svg width={px} height={px} viewBox="0 0 16 16" aria-hidden="true" data-pinned={isPinned ? "true" : "false"}>
      <path
        d="M5.5 1.5h5l-.75 4.25L12.5 8.5v1h-4v5l-.5 1-.5-1v-5h-4v-1l2.75-2.75z"
        style={{ fill: isPinned ? color : "none", stroke: color }}
        strokeWidth={1.2}
        strokeLinejoin="round"
      />
    </svg>
  );
}

const GRIP_DOTS = [5, 12, 19]
  .flatMap((y) => [9, 15].map((x) => `M${x - 2} ${y}a2 2 0 1 0 4 0a2 2 0 1 0-4 0`))
  .join("");

/**
 * The drag handle's six dots as one shape: every row draws it, and one path is
 * far lighter to build and lay out than six circles.
 */
export function GripIcon({ className }: { className?: string }) {
  return (
    <svg className={className} viewBox="0 0 24 24" aria-hidden="true">
      <path d={GRIP_DOTS} fill="currentColor" />
    </svg>
  );
}

export function ReminderIcon({ hasReminder, size = "medium" }: { hasReminder: boolean; size?: IconSize }) {
  const px = PIXELS[size];
  const color = hasReminder ? WITH_REMINDER : OFF;
  return (
    <svg width={px} height={px} viewBox="0 0 16 16" aria-hidden="true">
      <path
        d="M8 1.75a4.25 4.25 0 0 0-4.25 4.25v3L2.5 11.5h11L12.25 9V6A4.25 4.25 0 0 0 8 1.75z"
        style={{ fill: hasReminder ? color : "none", stroke: color }}
        strokeWidth={1.2}
        strokeLinejoin="round"
      />
      <path d="M6.5 13.25a1.5 1.5 0 0 0 3 0" style={{ fill: "none", stroke: color }} strokeWidth={1.2} />
    </svg>
  );
}

/** The list symbol: a rounded square outline, in the text colour unless given one. */
export function ListIcon({ size = 14, color }: { size?: number; color?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" fill="none">
      <rect
        x={7}
        y={7}
        width={10}
        height={10}
        rx={2.5}
        className="list-icon-mark"
        style={color ? ({ "--list-color": color } as React.CSSProperties) : undefined}
        strokeWidth={2}
      />
    </svg>
  );
}
