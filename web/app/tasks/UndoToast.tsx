"use client";
import * as React from "react";
import { X } from "lucide-react";

export interface UndoToastProps {
  message?: string;
  onUndo: () => void;
  onDismiss: () => void;
  duration?: number;
  /**
   * What the toast stands for (the completed task). A new one while the toast is
   * up only changes its text; one that comes while it slides away brings it back
   * with a countdown of its own, so that completion keeps its undo.
   */
  subject?: string;
}

const SLIDE_MS = 300;

export function completionMessage(text: string): string {
  const cut = text.length > 30 ? `${text.slice(0, 30)}...` : text;
  return `"${cut}" completed`;
}

export function UndoToast({ message = "Task completed", onUndo, onDismiss, duration = 5000, subject }: UndoToastProps) {
  const [remaining, setRemaining] = React.useState(100);
  const [shown, setShown] = React.useState(false);
  const closingRef = React.useRef(false);
  const callbacks = React.useRef({ onUndo, onDismiss });
  callbacks.current = { onUndo, onDismiss };
  const timers = React.useRef<ReturnType<typeof setTimeout>[]>([]);

  const closeThen = React.useCallback((after?: () => void) => {
    if (closingRef.current) return;
    closingRef.current = true;
    setShown(false);
    timers.current.push(setTimeout(() => after?.(), SLIDE_MS));
  }, []);

  // Counts again only when the toast comes back from sliding away.
  const [round, setRound] = React.useState(0);
  const lastSubject = React.useRef(subject);
  React.useEffect(() => {
    if (lastSubject.current === subject) return;
    lastSubject.current = subject;
    if (!closingRef.current) return;
    closingRef.current = false;
    setRound((value) => value + 1);
  }, [subject]);

  // The countdown starts once, when the toast is created; a new message does not restart it.
  React.useEffect(() => {
    const pending = timers.current;
    let interval: ReturnType<typeof setInterval> | null = null;
    const start = setTimeout(() => {
      setShown(true);
      setRemaining(100);
      const began = Date.now();
      interval = setInterval(() => {
        const left = Math.max(0, 100 - ((Date.now() - began) / duration) * 100);
        setRemaining(left);
        if (left <= 0) {
          if (interval) clearInterval(interval);
          interval = null;
          closeThen(() => callbacks.current.onDismiss());
        }
      }, 50);
    }, 10);
    return () => {
      clearTimeout(start);
      if (interval) clearInterval(interval);
      pending.forEach(clearTimeout);
      pending.length = 0;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [round]);

  return (
    <div
      role="status"
      data-undo-toast=""
      className="fixed bottom-[1rem] left-1/2 z-[9999] min-w-[280px] overflow-hidden rounded-[0.5rem] bg-gray-900 text-white shadow-lg transition-all duration-300"
      style={{ transform: `translate(-50%, ${shown ? "0" : "150%"})`, opacity: shown ? 1 : 0 }}
    >
      <div className="flex items-center gap-[0.75rem] px-[1rem] py-[0.625rem] text-[0.875rem]">
        <span className="min-w-0 flex-1 truncate" dir="auto">
          {message}
        </span>
        <button
          type="button"
          className="font-semibold text-orange-400 hover:text-orange-300"
          onClick={() => {
            // Undo takes effect at once, so the completion can't commit during the slide.
            if (closingRef.current) return;
            callbacks.current.onUndo();
            closeThen();
          }}
        >
          Undo
        </button>
        <button
          type="button"
          aria-label="Dismiss"
          className="text-gray-400 hover:text-white"
          onClick={() => closeThen(() => callbacks.current.onDismiss())}
        >
          <X className="h-[1rem] w-[1rem]" />
        </button>
      </div>
      <div className="h-[3px]" style={{ width: `${remaining}%`, backgroundColor: "rgba(255, 152, 0, 0.7)" }} />
    </div>
  );
}
