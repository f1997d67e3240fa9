import { describe, expect, it } from "vitest";
import { isOpenableUrl, splitTextIntoLinks } from "./links";

const show = (text: string) =>
  splitTextIntoLinks(text).map((piece) => (piece.type === "text" ? piece.text : `[${piece.text}->${piece.href}]`));

describe("splitTextIntoLinks", () => {
  it.each([
    ["see example.org/a?b=1 now", ["see ", "[example.org/a?b=1->https://example.org/a?b=1]", " now"]],
    ["HTTP://EXAMPLE.COM/X", ["[HTTP://EXAMPLE.COM/X->HTTP://EXAMPLE.COM/X]"]],
    ["example.co.uk", ["[example.co->https://example.co]", ".uk"]],
    ["sub.example.net", ["sub.", "[example.net->https://example.net]"]],
    ["example.network", ["[example.net->https://example.net]", "work"]],
    ["www.site.io and https://www.a-b.app/p", ["[www.site.io->https://www.site.io]", " and ", "[https://www.a-b.app/p->https://www.a-b.app/p]"]],
    ["endings are tried in order: x.dev", ["endings are tried in order: ", "[x.de->https://x.de]", "v"]],
    ["no links here.", ["no links here."]],
    ["", [""]],
    ["javascript:alert(1)", ["javascript:alert(1)"]],
  ])("%s", (text, expected) => {
    expect(show(text)).toEqual(expected);
  });

  it("handles 200,000 characters without a dot and a long address", () => {
    const run = "a".repeat(200_000);
    expect(show(run)).toEqual([run]);
    const mixed = `${"x-".repeat(50_000)}.com`;
    const pieces = splitTextIntoLinks(mixed);
    expect(pieces).toHaveLength(1);
    expect(pieces[0].type).toBe("link");
  });

  it("opens only web, mail and phone targets", () => {
    expect(["https://a.com", "http://a.com", "mailto:x@y.z", "tel:+123"].every(isOpenableUrl)).toBe(true);
    expect(["javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "not a url"].some(isOpenableUrl)).toBe(false);
  });
});
