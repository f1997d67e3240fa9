#!/usr/bin/env node
// Draws the product's icons and logos (a rounded square with the letters "Q7")
// into web/public. The files are committed; run this only to change them.
import { writeFileSync, mkdirSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const publicDir = join(dirname(fileURLToPath(import.meta.url)), "..", "web", "public");

// Geometry on a 64-unit canvas, shared by the SVGs and the raster images.
const SQUARE_RADIUS = 12;
const STROKE = 6;
const Q_BOX = { cx: 22, cy: 30, hw: 10, hh: 14, r: 9 };
const SEGMENTS = [
  [24, 38, 33, 50], // tail of the Q
  [37, 17, 55, 17], // bar of the 7
  [55, 17, 43, 49], // stem of the 7
];

function roundBoxDistance(px, py, cx, cy, hw, hh, r) {
  const qx = Math.abs(px - cx) - hw + r;
  const qy = Math.abs(py - cy) - hh + r;
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - r;
}

function segmentDistance(px, py, [ax, ay, bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

const inSquare = (x, y) => roundBoxDistance(x, y, 32, 32, 32, 32, SQUARE_RADIUS) <= 0;
function inGlyphs(x, y) {
  const { cx, cy, hw, hh, r } = Q_BOX;
  if (Math.abs(roundBoxDistance(x, y, cx, cy, hw, hh, r)) <= STROKE / 2) return true;
  return SEGMENTS.some((s) => segmentDistance(x, y, s) <= STROKE / 2);
}

// style: square colour, glyph colour (RGBA), and what lies outside the square.
function render(size, { square, glyph, outside, crop = 0 }) {
  const samples = 4;
  const rgba = Buffer.alloc(size * size * 4);
  const span = 64 - 2 * crop;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const acc = [0, 0, 0, 0];
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const x = crop + ((px + (sx + 0.5) / samples) / size) * span;
          const y = crop + ((py + (sy + 0.5) / samples) / size) * span;
          const c = inGlyphs(x, y) ? glyph : inSquare(x, y) ? square : outside;
          // Premultiplied accumulation keeps transparent edges clean.
          acc[0] += c[0] * c[3];
          acc[1] += c[1] * c[3];
          acc[2] += c[2] * c[3];
          acc[3] += c[3];
        }
      }
      const i = (py * size + px) * 4;
      const a = acc[3] / (samples * samples);
      rgba[i] = a ? Math.round(acc[0] / acc[3]) : 0;
      rgba[i + 1] = a ? Math.round(acc[1] / acc[3]) : 0;
      rgba[i + 2] = a ? Math.round(acc[2] / acc[3]) : 0;
      rgba[i + 3] = Math.round(a);
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
// An ICO whose images are PNGs (16, 32 and 48 pixels).
function ico(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    header[e] = size >= 256 ? 0 : size;
    header[e + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, e + 4); // colour planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(data.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...images.map((i) => i.data)]);
}

function svg({ square, glyph }) {
  const { cx, cy, hw, hh, r } = Q_BOX;
  const lines = SEGMENTS.map(([x1, y1, x2, y2]) => `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}"/>`).join("");
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">` +
    `<title>Q7</title>` +
    `<rect width="64" height="64" rx="${SQUARE_RADIUS}" fill="${square}"/>` +
    `<g fill="none" stroke="${glyph}" stroke-width="${STROKE}" stroke-linecap="round" stroke-linejoin="round">` +
    `<rect x="${cx - hw}" y="${cy - hh}" width="${2 * hw}" height="${2 * hh}" rx="${r}"/>${lines}</g></svg>\n`
  );
}

const BLACK = [0, 0, 0, 255];
const WHITE = [255, 255, 255, 255];
const CLEAR = [0, 0, 0, 0];
const standard = { square: BLACK, glyph: WHITE, outside: CLEAR };
const onWhite = { square: BLACK, glyph: WHITE, outside: WHITE };
const glyphsOnly = { square: CLEAR, glyph: BLACK, outside: CLEAR };

function write(relative, data) {
  const file = join(publicDir, relative);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, data);
}

const pngOf = (size, style) => png(size, render(size, style));

const favicon = ico([16, 32, 48].map((size) => ({ size, data: pngOf(size, standard) })));
write("favicon.ico", favicon);
write("icons/favicon.ico", favicon);
write("icons/favicon-16x16.png", pngOf(16, standard));
write("icons/favicon-32x32.png", pngOf(32, standard));
write("icons/apple-touch-icon.png", pngOf(180, onWhite));
write("icons/android-chrome-192x192.png", pngOf(192, standard));
write("icons/android-chrome-512x512.png", pngOf(512, standard));
write("icons/1080.png", pngOf(1080, onWhite));
write("icons/1080 - Edited.png", pngOf(1080, standard));
write("icons/logo_tight.png", pngOf(256, { ...onWhite, crop: 2 }));
write("icons/logo_tight_trans.png", pngOf(256, { ...standard, crop: 2 }));
write("icons/Q7_trans.png", pngOf(256, glyphsOnly));
const logo = svg({ square: "#000", glyph: "#fff" });
write("q7-logo.svg", logo);
write("icons/q7-logo.svg", logo);
write("icons/favicon.svg", logo);
write("icons/q7-logo-inverted.svg", svg({ square: "#fff", glyph: "#000" }));
console.log("icons written to", publicDir);
