"use client";
import * as React from "react";
import { CheckCircle } from "lucide-react";
import { cn } from "@/app/components/ui/cn";
import {
  EMPTY_FEEDBACK,
  sendFeedback,
  validateFeedback,
  type FeedbackErrors,
  type FeedbackField,
  type FeedbackFields,
  type SendOptions,
} from "./feedback";

export const THANK_YOU_MS = 3_000;

export interface FeedbackFormState {
  fields: FeedbackFields;
  errors: FeedbackErrors;
  sending: boolean;
  thanked: boolean;
  change: (field: FeedbackField, value: string) => void;
  submit: () => Promise<void>;
}

/**
 * The form's state, held by the help dialog so the fields survive closing
 * and reopening it; the thank-you view ends on time even while it is closed.
 */
export function useFeedbackForm(options: SendOptions = {}): FeedbackFormState {
  const [fields, setFields] = React.useState<FeedbackFields>(EMPTY_FEEDBACK);
  const [errors, setErrors] = React.useState<FeedbackErrors>({});
  const [sending, setSending] = React.useState(false);
  const [thanked, setThanked] = React.useState(false);
  const sendingRef = React.useRef(false);
  const timer = React.useRef<ReturnType<typeof setTimeout> | null>(null);
  const optionsRef = React.useRef(options);
  optionsRef.current = options;

  React.useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const change = React.useCallback((field: FeedbackField, value: string) => {
    setFields((prev) => ({ ...prev, [field]: value }));
    setErrors((prev) => (prev[field] ? { ...prev, [field]: undefined } : prev));
  }, []);

  const fieldsRef = React.useRef(fields);
  fieldsRef.current = fields;

  const submit = React.useCallback(async () => {
    if (sendingRef.current) return;
    const current = fieldsRef.current;
    const found = validateFeedback(current);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    sendingRef.current = true;
    setSending(true);
    try {
      const result = await sendFeedback(current, optionsRef.current);
      if (result.ok) {
        setFields(EMPTY_FEEDBACK);
        setThanked(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setThanked(false), THANK_YOU_MS);
      } else {
        setErrors({ submit: result.error });
      }
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  }, []);

  return { fields, errors, sending, thanked, change, submit };
}

const INPUT =
  "w-full rounded-[10px] border border-gray-200 bg-white p-[14px] text-[0.875rem] outline-none dark:border-gray-700 dark:bg-gray-800";
const ERROR_BORDER = "border-[#EF4444] dark:border-[#EF4444]";

function Field({ name, label, error, children }: { name: string; label: string; error?: string; children: React.ReactNode }) {
  return (
    <div>
      <label htmlFor={`feedback-${name}`} className="mb-[0.25rem] block text-[0.875rem] font-bold">
        {label}
      </label>
      {children}
      {error && (
        <p id={`feedback-${name}-error`} className="mt-[0.25rem] text-[0.75rem] text-[#EF4444]">
          {error}
        </p>
      )}
    </div>
  );
}

export function FeedbackForm({ form }: { form: FeedbackFormState }) {
  const { fields, errors, sending, thanked, change, submit } = form;
  if (thanked) {
    return (
      <div className="flex flex-col items-center gap-[0.75rem] py-[2rem] text-center" data-feedback-thanks="">
        <CheckCircle className="h-[3rem] w-[3rem] text-green-500" aria-hidden />
        <p className="text-[1rem] font-semibold">Thank you for your feedback!</p>
        <p className="text-[0.875rem] text-gray-500 dark:text-gray-400">Your feedback helps us improve Q7-Tasks</p>
      </div>
    );
  }
  const field = (name: FeedbackField) => ({
    id: `feedback-${name}`,
    name,
    value: fields[name],
    "aria-invalid": errors[name] ? true : undefined,
    "aria-describedby": errors[name] ? `feedback-${name}-error` : undefined,
    onChange: (event: React.ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => change(name, event.target.value),
  });
  return (
    <form
      className="flex flex-col gap-[1rem]"
      data-feedback-form=""
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <Field name="name" label="Name" error={errors.name}>
        <input type="text" placeholder="Your name" className={cn(INPUT, errors.name && ERROR_BORDER)} {...field("name")} />
      </Field>
      <Field name="email" label="Email" error={errors.email}>
        <input
          type="email"
          placeholder="you@example.com"
          className={cn(INPUT, errors.email && ERROR_BORDER)}
          {...field("email")}
        />
      </Field>
      <Field name="message" label="Message" error={errors.message}>
        <textarea
          rows={6}
          placeholder="Tell us what's on your mind..."
          className={cn(
            INPUT,
            "min-h-[120px] resize-none focus:ring-2 focus:ring-orange-500",
            errors.message && ERROR_BORDER,
          )}
          {...field("message")}
        />
      </Field>
      {errors.submit && (
        <div
          role="alert"
          className="rounded-[10px] border border-[#EF4444] bg-red-50 p-[0.75rem] text-[0.875rem] text-[#EF4444] dark:bg-red-950"
        >
          {errors.submit}
        </div>
      )}
      <button
        type="submit"
        disabled={sending}
        className="w-full rounded-[0.75rem] bg-gray-900 px-[1.25rem] py-[1rem] text-[0.875rem] font-medium text-white disabled:opacity-60 dark:bg-gray-100 dark:text-gray-900"
      >
        {sending ? "Sending..." : "Send Feedback"}
      </button>
    </form>
  );
}
