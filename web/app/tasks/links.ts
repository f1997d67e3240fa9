/** Endings a bare address may have, tried in this order. */
const ENDINGS = [
  "com", "org", "net", "de", "at", "ch", "io", "app", "dev", "co", "eu", "info", "biz", "me", "tv", "cc",
  "ly", "to", "fm", "am", "be", "it", "uk", "fr", "nl", "es", "pl", "cz", "ru", "ua", "br", "ar", "mx",
  "jp", "cn", "kr", "in", "au", "nz",
];

export type TextPiece = { type: "text"; text: string } | { type: "link"; text: string; href: string };

function isLabelChar(code: number): boolean {
  return (
    (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95 || code === 45
  );
}

const PATH_PUNCTUATION = new Set("-._~:/?#[]@!$&'()*+,;=%".split("").map((c) => c.charCodeAt(0)));
function isPathChar(code: number): boolean {
  return isLabelChar(code) || PATH_PUNCTUATION.has(code);
}

// `word` is lower-case ASCII. Compared in place: lower-casing the whole text would
// move positions after letters whose lower case is longer ("İ").
function startsWithAt(text: string, at: number, word: string): boolean {
  if (at + word.length > text.length) return false;
  for (let j = 0; j < word.length; j += 1) {
    let code = text.charCodeAt(at + j);
    if (code >= 65 && code <= 90) code += 32;
    if (code !== word.charCodeAt(j)) return false;
  }
  return true;
}

/**
 * Cuts a text into plain pieces and web addresses. One pass with precomputed
 * run ends, so the cost stays linear in the text length whatever it holds.
 */
export function splitTextIntoLinks(text: string): TextPiece[] {
  const n = text.length;
  // labelEnd[i]: end of the run of label characters starting at i (i when none).
  const labelEnd = new Int32Array(n + 1);
  const pathEnd = new Int32Array(n + 1);
  labelEnd[n] = n;
  pathEnd[n] = n;
  for (let i = n - 1; i >= 0; i -= 1) {
    const code = text.charCodeAt(i);
    labelEnd[i] = isLabelChar(code) ? labelEnd[i + 1] : i;
    pathEnd[i] = isPathChar(code) ? pathEnd[i + 1] : i;
  }

  const endingAt = (dot: number): number => {
    if (text.charCodeAt(dot) !== 46) return 0;
    for (const ending of ENDINGS) {
      if (startsWithAt(text, dot + 1, ending)) return ending.length;
    }
    return 0;
  };

  // Match end for a host starting at k, or -1.
  const hostAt = (k: number): number => {
    if (k >= n || labelEnd[k] === k) return -1;
    const dot = labelEnd[k];
    const endingLength = endingAt(dot);
    if (endingLength === 0) return -1;
    let end = dot + 1 + endingLength;
    if (end < n && text.charCodeAt(end) === 47) end = pathEnd[end];
    return end;
  };

  const matchAt = (i: number): number => {
    const schemes: number[] = [];
    if (startsWithAt(text, i, "https://")) schemes.push(i + 8);
    else if (startsWithAt(text, i, "http://")) schemes.push(i + 7);
    schemes.push(i);
    for (const afterScheme of schemes) {
      const starts = startsWithAt(text, afterScheme, "www.") ? [afterScheme + 4, afterScheme] : [afterScheme];
      for (const start of starts) {
        const end = hostAt(start);
        if (end > 0) return end;
      }
    }
    return -1;
  };

  const pieces: TextPiece[] = [];
  let plainStart = 0;
  let i = 0;
  while (i < n) {
    const end = matchAt(i);
    if (end < 0) {
      i += 1;
      continue;
    }
    if (i > plainStart) pieces.push({ type: "text", text: text.slice(plainStart, i) });
    const matched = text.slice(i, end);
    const href = /^https?:\/\//i.test(matched) ? matched : `https://${matched}`;
    pieces.push({ type: "link", text: matched, href });
    i = end;
    plainStart = end;
  }
  if (plainStart < n || pieces.length === 0) pieces.push({ type: "text", text: text.slice(plainStart) });
  return pieces;
}

const OPENABLE_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/** True for targets the page may hand to a link opener. */
export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

export type LinkOpener = (url: string) => void;

export const defaultLinkOpener: LinkOpener = (url) => {
  if (!isOpenableUrl(url)) return;
  window.open(url, "_blank", "noopener,noreferrer");
};
