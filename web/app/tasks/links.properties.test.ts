import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { isOpenableUrl, splitTextIntoLinks } from "./links";

// Properties of the link split of task texts: the pieces are the text, cut and
// never changed; every link opens as a web address; and an address stands out
// whatever text comes before it.

// Any text, with letters whose case mapping changes their length mixed in.
const anyText = fc
  .array(fc.oneof(fc.string({ unit: "binary", maxLength: 8 }), fc.constantFrom("İ", "ẞ", "ﬁ", "Σ", "\u0130\u0307")), { maxLength: 25 })
  .map((parts) => parts.join(""));
const address = fc.constantFrom("https://example.com/a?b=1", "http://www.test.org", "www.sample.io/x", "example.de/p");

describe("link split properties", () => {
  it("cuts a text into pieces that join to the text, links only where the address is", () => {
    fc.assert(
      fc.property(anyText, (text) => {
        const pieces = splitTextIntoLinks(text);
        expect(pieces.map((p) => p.text).join("")).toBe(text);
        for (const piece of pieces) {
          if (piece.type !== "link") continue;
          expect(isOpenableUrl(piece.href)).toBe(true);
          expect(piece.href.toLowerCase().endsWith(piece.text.toLowerCase().replace(/^https?:\/\//i, ""))).toBe(true);
        }
      }),
      { numRuns: 2000 },
    );
  });

  it("finds an address after any text that ends in a blank", () => {
    fc.assert(
      fc.property(anyText, address, (before, link) => {
        const pieces = splitTextIntoLinks(`${before} ${link} end`);
        expect(pieces.some((p) => p.type === "link" && p.text === link)).toBe(true);
      }),
      { numRuns: 2000 },
    );
  });

  it("finds the address after letters whose lower case is longer", () => {
    const pieces = splitTextIntoLinks("İİİ see www.example.com now");
    expect(pieces).toContainEqual({ type: "link", text: "www.example.com", href: "https://www.example.com" });
  });
});
