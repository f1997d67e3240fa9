// Opens web, e-mail and telephone links outside the web view.
import { errorText, getShell } from "./bridge";

const KEPT_SCHEME = /^(https?:\/\/|mailto:|tel:)/i;
const BARE_DOMAIN = /^[\w.-]+\.[a-zA-Z]{2,}([/:].*)?$/;
const ALLOWED_PROTOCOLS = new Set(["http:", "https:", "mailto:", "tel:"]);

/** Trims the text and puts "https://" in front of "www." and bare domains. */
export function normalizeExternalUrl(value: string | null | undefined): string {
  if (!value) return "";
  const text = value.trim();
  if (text === "" || KEPT_SCHEME.test(text)) return text;
  if (/^www\./i.test(text) || BARE_DOMAIN.test(text)) return `https://${text}`;
  return text;
}

// The open-URL command is absent or not granted: the shell's open may be.
function isUnavailable(error: unknown): boolean {
  const text = errorText(error);
  return text.includes("not allowed by ACL") || text.includes("not found");
}

/**
 * Hands a URL to the system's handler through the shell's opener, or through
 * the framework's URL opener or shell open, and as a last resort through
 * window.open (which the link interceptor sends to the shell). Never throws.
 */
export async function openExternalLink(value: string): Promise<void> {
  const url = normalizeExternalUrl(value);
  console.log("[openExternalLink] Starting with URL:", value, "→", url);
  if (!url) {
    console.log("[openExternalLink] Empty URL provided, ignoring");
    return;
  }

  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    console.error("[openExternalLink] Invalid URL format:", url);
    return;
  }
  if (!ALLOWED_PROTOCOLS.has(parsed.protocol)) {
    console.error("[openExternalLink] Invalid protocol:", parsed.protocol);
    return;
  }

  const shell = getShell();
  if (shell) {
    try {
      await shell.invoke("open_external", { url });
      return;
    } catch (error) {
      console.error("[openExternalLink] open_external failed:", errorText(error));
    }
    try {
      await shell.invoke("plugin:opener|open_url", { url });
      return;
    } catch (error) {
      if (isUnavailable(error)) {
        try {
          await shell.invoke("plugin:shell|open", { path: url });
          return;
        } catch (shellError) {
          console.error("[openExternalLink] shell open failed:", errorText(shellError));
        }
      } else {
        console.error("[openExternalLink] URL opener failed:", errorText(error));
      }
    }
  }

  try {
    window.open(url, "_blank", "noopener,noreferrer");
  } catch (error) {
    console.error("[openExternalLink] window.open failed:", errorText(error));
  }
}
