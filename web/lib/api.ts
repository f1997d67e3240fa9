import { SITE_URL } from "./siteConfig";

/** Base of the product web site's API; unset means the site itself. */
export function apiBase(): string {
  const configured = process.env.NEXT_PUBLIC_API_BASE_URL?.trim();
  return (configured ? configured : SITE_URL).replace(/\/+$/, "");
}

/** Address of an API path such as "/api/feedback" ("api/feedback" gives the same). */
export function getApiUrl(path: string): string {
  return `${apiBase()}${path.startsWith("/") ? path : `/${path}`}`;
}
