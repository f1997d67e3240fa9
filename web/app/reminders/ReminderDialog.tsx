"use client";
// Sets, changes or removes a task's reminder: quick options for a new one,
// the form (local date and time, message, repeat) for "Custom..." and edits.
import * as React from "react";
import { Bell, Clock, Trash2 } from "lucide-react";
import { Button } from "@/app/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/app/components/ui/dialog";
import { Input } from "@/app/components/ui/input";
import { Label } from "@/app/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/app/components/ui/select";
import {
  DATE_FORMAT_HINT,
  TIME_FORMAT_HINT,
  formatReminderTime,
  localDateText,
  localTimeText,
  normalizeTimeText,
  parseLocalDateTime,
  parseTimeText,
  quickOptionFireTime,
  reminderQuickOptions,
  reminderRepeatOptions,
  type QuickOption,
} from "./reminderTime";
import { MAX_REMINDER_TEXT, type Reminder, type ReminderOptions } from "./types";

export interface ReminderDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  taskId: string | null;
  taskText: string;
  existingReminder?: Reminder | null;
  onSave: (fireTime: Date, options?: ReminderOptions) => void;
  onCancel: () => void;
  onDelete: () => void;
  /** The clock; tests pass a fixed one. */
  now?: () => Date;
}

const currentTime = () => new Date();

export function ReminderDialog({
  open,
  onOpenChange,
  taskId,
  taskText,
  existingReminder,
  onSave,
  onCancel,
  onDelete,
  now = currentTime,
}: ReminderDialogProps) {
  const [dateText, setDateText] = React.useState("");
  const [timeText, setTimeText] = React.useState("");
  const [message, setMessage] = React.useState("");
  const [repeat, setRepeat] = React.useState("");
  const [showForm, setShowForm] = React.useState(false);
  const [formError, setFormError] = React.useState<string | null>(null);
  // What the form was last filled for, and whether the user has changed it since:
  // merges hand in a new reminder object at every focus, and must not refill it.
  const filledFor = React.useRef<string | null>(null);
  const touched = React.useRef(false);
  const fillKey = open ? `${taskId ?? ""}\u0000${existingReminder?.id ?? ""}` : null;

  React.useEffect(() => {
    if (fillKey === null) {
      filledFor.current = null;
      return;
    }
    if (fillKey === filledFor.current) return;
    const sameTask = filledFor.current?.split("\u0000")[0] === (taskId ?? "");
    filledFor.current = fillKey;
    // Another reminder for the same task arrived while the user was typing: theirs stays.
    if (sameTask && touched.current) return;
    touched.current = false;
    setFormError(null);
    if (existingReminder) {
      const fire = new Date(existingReminder.fireDate);
      setMessage(existingReminder.reminderText ?? "");
      setRepeat(existingReminder.recurrence?.frequency ?? "");
      setShowForm(true);
      setDateText(Number.isFinite(fire.getTime()) ? localDateText(fire) : "");
      setTimeText(Number.isFinite(fire.getTime()) ? localTimeText(fire) : "");
    } else {
      setMessage("");
      setRepeat("");
      setShowForm(false);
      setDateText("");
      setTimeText("");
    }
  }, [fillKey, taskId, existingReminder]);

  const edit =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      touched.current = true;
      setFormError(null);
      set(value);
    };

  const close = () => onOpenChange(false);

  const chooseQuick = (option: QuickOption) => {
    const fire = quickOptionFireTime(option, now());
    if (fire) {
      onSave(fire);
      close();
      return;
    }
    const inAnHour = new Date(now().getTime() + 60 * 60_000);
    touched.current = true;
    setDateText(localDateText(inAnHour));
    setTimeText(localTimeText(inAnHour));
    setShowForm(true);
  };

  const saveForm = () => {
    if (!dateText || !timeText) return;
    // A time that can't be read is refused, never saved as another time.
    if (!parseTimeText(timeText)) {
      setFormError(TIME_FORMAT_HINT);
      return;
    }
    const fire = parseLocalDateTime(dateText, timeText);
    if (!fire) {
      setFormError(DATE_FORMAT_HINT);
      return;
    }
    const options: ReminderOptions = {};
    const text = message.trim().slice(0, MAX_REMINDER_TEXT);
    if (text) options.reminderText = text;
    if (repeat && repeat !== "none") options.recurrence = { frequency: repeat };
    onSave(fire, options.reminderText || options.recurrence ? options : undefined);
    close();
  };

  const existingFire = existingReminder ? new Date(existingReminder.fireDate) : null;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[22rem] gap-[0.75rem] p-[1rem]" data-reminder-dialog="">
        <DialogTitle className="flex items-center gap-[0.5rem] text-[1rem] font-semibold">
          <Bell className="h-[1rem] w-[1rem]" aria-hidden="true" />
          {existingReminder ? "Edit Reminder" : "Set Reminder"}
        </DialogTitle>
        <DialogDescription className="truncate text-[0.8125rem] text-gray-600 dark:text-gray-400" title={taskText}>
          {taskText}
        </DialogDescription>

        {existingReminder && existingFire && (
          <div className="rounded-[0.375rem] bg-gray-100 p-[0.5rem] text-[0.8125rem] dark:bg-gray-800" data-reminder-summary="">
            <div className="flex items-center gap-[0.375rem]">
              <Clock className="h-[0.875rem] w-[0.875rem]" aria-hidden="true" />
              <span>{Number.isFinite(existingFire.getTime()) ? formatReminderTime(existingFire, now()) : existingReminder.fireDate}</span>
            </div>
            {existingReminder.recurrence && <div className="mt-[0.25rem]">Repeats: {existingReminder.recurrence.frequency}</div>}
          </div>
        )}

        {!existingReminder && !showForm && (
          <div>
            <div className="mb-[0.5rem] text-[0.8125rem] font-medium">Quick Options</div>
            <div className="grid grid-cols-2 gap-[0.5rem]">
              {reminderQuickOptions.map((option) => (
                <Button
                  key={option.id}
                  type="button"
                  variant={option.id === "custom" ? "ghost" : "default"}
                  size="sm"
                  onClick={() => chooseQuick(option)}
                >
                  {option.label}
                </Button>
              ))}
            </div>
          </div>
        )}

        {showForm && (
          <div className="grid gap-[0.5rem]">
            <div className="grid grid-cols-2 gap-[0.5rem]">
              <div className="grid gap-[0.25rem]">
                <Label htmlFor="reminder-date">Date</Label>
                <Input id="reminder-date" type="date" value={dateText} onChange={(e) => edit(setDateText)(e.target.value)} />
              </div>
              <div className="grid gap-[0.25rem]">
                <Label htmlFor="reminder-time">Time</Label>
                {/* A text field: the web view's own time field does not move on from the hours as digits are typed. */}
                <Input
                  id="reminder-time"
                  type="text"
                  inputMode="numeric"
                  autoComplete="off"
                  placeholder="HH:MM"
                  maxLength={8}
                  value={timeText}
                  aria-invalid={formError === TIME_FORMAT_HINT || undefined}
                  aria-describedby={formError ? "reminder-form-error" : undefined}
                  onChange={(e) => edit(setTimeText)(e.target.value)}
                  onBlur={() => setTimeText((text) => normalizeTimeText(text))}
                />
              </div>
            </div>
            {formError && (
              <div id="reminder-form-error" role="alert" className="text-[0.8125rem] text-red-600 dark:text-red-400">
                {formError}
              </div>
            )}
            <div className="grid gap-[0.25rem]">
              <Label htmlFor="reminder-message">Custom message (optional, max 50 chars)</Label>
              <Input
                id="reminder-message"
                placeholder="Reminder message..."
                maxLength={MAX_REMINDER_TEXT}
                value={message}
                onChange={(e) => edit(setMessage)(e.target.value)}
              />
            </div>
            <div className="grid gap-[0.25rem]">
              <Label htmlFor="reminder-repeat">Repeat</Label>
              <Select value={repeat || undefined} onValueChange={edit(setRepeat)}>
                <SelectTrigger id="reminder-repeat" className="w-full" aria-label="Repeat">
                  <SelectValue placeholder="No repeat" />
                </SelectTrigger>
                <SelectContent>
                  {reminderRepeatOptions.map((option) => (
                    <SelectItem key={option.value} value={option.value}>
                      {option.label}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
          </div>
        )}

        <div className="flex items-center justify-between gap-[0.5rem]">
          <div>
            {existingReminder && (
              <Button
                type="button"
                variant="ghost"
                size="sm"
                className="text-red-600 dark:text-red-400"
                onClick={() => {
                  onDelete();
                  close();
                }}
              >
                <Trash2 className="h-[0.875rem] w-[0.875rem]" aria-hidden="true" />
                Delete
              </Button>
            )}
          </div>
          <div className="flex gap-[0.5rem]">
            <Button
              type="button"
              variant="ghost"
              size="sm"
              onClick={() => {
                onCancel();
                close();
              }}
            >
              Cancel
            </Button>
            {showForm && (
              <Button type="button" size="sm" onClick={saveForm}>
                {existingReminder ? "Update" : "Set Reminder"}
              </Button>
            )}
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
