// Build settings of the page set (NEXT_PUBLIC_* values are fixed at build time).
// Unset or empty settings take the defaults below.

function setting(value: string | undefined, fallback: string): string {
  return value && value.trim() !== "" ? value.trim() : fallback;
}

/** The product's web site: the footer link and the default API base. */
export const SITE_URL = setting(process.env.NEXT_PUBLIC_SITE_URL, "https://tasks.norrivane.example");

/** The product's store page ("Check for update"). */
export const STORE_URL = setting(process.env.NEXT_PUBLIC_STORE_URL, `${SITE_URL}/download`);

/** Page-view tags, loaded in an ordinary browser only. */
export const GA_MEASUREMENT_ID = setting(process.env.NEXT_PUBLIC_GA_MEASUREMENT_ID, "G-7QXW2LMV4R");
export const GA_TAG_HOST = setting(process.env.NEXT_PUBLIC_GA_TAG_HOST, "https://www.googletagmanager.com");
export const PLAUSIBLE_HOST = setting(process.env.NEXT_PUBLIC_PLAUSIBLE_HOST, "https://plausible.io");
export const PLAUSIBLE_DOMAIN = setting(process.env.NEXT_PUBLIC_PLAUSIBLE_DOMAIN, hostOf(SITE_URL));

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

/** Analytics project token; set to the empty text, the page sends no analytics. */
export const ANALYTICS_TOKEN = (process.env.NEXT_PUBLIC_MIXPANEL_TOKEN ?? "5e0c9a7d13b8f4e26a90d7c3b1f58e42").trim();

/** Where analytics events go: the local stand-in's sink unless the build names the service's EU endpoint. */
export const ANALYTICS_API_HOST = setting(process.env.NEXT_PUBLIC_ANALYTICS_API_HOST, "http://127.0.0.1:54321/analytics");
