"use client";
// A dialog that only its own buttons close while `locked`: Esc, a click
// outside and the corner button do nothing then.
import * as React from "react";
import { Dialog, DialogContent } from "@/app/components/ui/dialog";

type ContentProps = Omit<
  React.ComponentPropsWithoutRef<typeof DialogContent>,
  "hideCloseButton" | "onEscapeKeyDown" | "onPointerDownOutside" | "onInteractOutside"
>;

export interface LockedDialogProps extends ContentProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  locked?: boolean;
}

export function LockedDialog({ open, onOpenChange, locked = true, children, ...content }: LockedDialogProps) {
  const block = (event: Event) => {
    if (locked) event.preventDefault();
  };
  return (
    <Dialog open={open} onOpenChange={(next) => (next || !locked ? onOpenChange(next) : undefined)}>
      <DialogContent
        hideCloseButton={locked}
        onEscapeKeyDown={block}
        onPointerDownOutside={block}
        onInteractOutside={block}
        {...content}
      >
        {children}
      </DialogContent>
    </Dialog>
  );
}
