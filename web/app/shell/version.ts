// The page's own version; the settings menu shows `short`, analytics sends `full`.
const major = 2;
const minor = 5;
const patch = 0;
const full = `${major}.${minor}.${patch}`;

export const appVersion = {
  major,
  minor,
  patch,
  full,
  short: `v${full}`,
} as const;
