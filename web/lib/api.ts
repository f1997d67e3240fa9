import { cloudService, LOCAL_CLOUD_URL } from "./cloudSettings";
import { SITE_URL } from "./siteConfig";

/** The local stand-in of the product site's API (scripts/cloud-up), the build default. */
export const LOCAL_API_BASE = LOCAL_CLOUD_URL;

/**
 * Base of the product web site's API: the shell's run-time cloud, else the
 * build setting NEXT_PUBLIC_API_BASE_URL, the local stand-in when it is
 * absent, the product site itself when it is empty.
 */
export function apiBase(): string {
  return cloudService("", () => {
    const configured = (process.env.NEXT_PUBLIC_API_BASE_URL ?? LOCAL_API_BASE).trim();
    return (configured ? configured : SITE_URL).replace(/\/+$/, "");
  });
}

/** Address of an API path such as "/api/feedback" ("api/feedback" gives the same). */
export function getApiUrl(path: string): string {
  return `${apiBase()}${path.startsWith("/") ? path : `/${path}`}`;
}
