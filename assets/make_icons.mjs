// Draws the launcher's icon at 16, 32, 48 and 256 pixels and writes them as PNG files into icons/,
// and the default player skin (64 × 64, the game's skin layout) into ui/src/assets/default-skin.png,
// which both the page and the executable carry.
// The icon: a rounded dark tile with a two-stroke "V" in the launcher's cyan-to-violet accent.
// Run with: node assets/make_icons.mjs  (no packages needed; the PNGs are committed)
import { deflateSync } from "node:zlib";
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const out = join(dirname(fileURLToPath(import.meta.url)), "icons");
mkdirSync(out, { recursive: true });

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(size, rgba) {  // square, 8-bit RGBA
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Shapes in unit coordinates (0..1).
function inRoundedTile(x, y) {
  const r = 0.2, m = 0.04;
  const cx = Math.min(Math.max(x, m + r), 1 - m - r);
  const cy = Math.min(Math.max(y, m + r), 1 - m - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}
function distToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}
function inV(x, y) {
  const w = 0.075;
  return distToSegment(x, y, 0.27, 0.28, 0.5, 0.74) <= w || distToSegment(x, y, 0.73, 0.28, 0.5, 0.74) <= w;
}
const tile = [0x12, 0x16, 0x1d];
const accentTop = [0x3f, 0xd8, 0xe8];
const accentBottom = [0x8b, 0x5c, 0xf6];

function draw(size) {
  const ss = 4; // supersampling per axis
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const x = (px + (sx + 0.5) / ss) / size, y = (py + (sy + 0.5) / ss) / size;
          if (!inRoundedTile(x, y)) continue;
          let c = tile;
          if (inV(x, y)) {
            const t = Math.min(1, Math.max(0, (y - 0.25) / 0.5));
            c = accentTop.map((v, i) => v + (accentBottom[i] - v) * t);
          }
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const o = (py * size + px) * 4;
      const n = ss * ss;
      rgba[o] = a ? Math.round(r / a) : 0;
      rgba[o + 1] = a ? Math.round(g / a) : 0;
      rgba[o + 2] = a ? Math.round(b / a) : 0;
      rgba[o + 3] = Math.round((a / n) * 255);
    }
  }
  return rgba;
}

for (const size of [16, 32, 48, 256]) {
  writeFileSync(join(out, `icon-${size}.png`), png(size, draw(size)));
}
writeFileSync(join(out, "icon.png"), png(256, draw(256)));

// The default skin. Regions of the 64 × 64 layout: each body part's faces are unfolded around its
// top-left corner; the overlay layers (hat, jacket, sleeves, trousers) stay transparent.
function drawSkin() {
  const rgba = Buffer.alloc(64 * 64 * 4);
  const put = (x, y, [r, g, b]) => {
    // A little fixed grain so the faces do not look flat.
    const n = ((x * 73 + y * 151) % 7) - 3;
    const o = (y * 64 + x) * 4;
    rgba[o] = Math.max(0, Math.min(255, r + n * 2));
    rgba[o + 1] = Math.max(0, Math.min(255, g + n * 2));
    rgba[o + 2] = Math.max(0, Math.min(255, b + n * 2));
    rgba[o + 3] = 255;
  };
  const fill = (x0, y0, w, h, colour) => {
    for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) put(x, y, colour(x - x0, y - y0));
  };
  const skin = [0xd8, 0xa5, 0x7c], hair = [0x3b, 0x2a, 0x20], shirt = [0x1f, 0x9e, 0x8f];
  const trim = [0x12, 0x16, 0x1d], trousers = [0x2b, 0x33, 0x4a], shoes = [0x1a, 0x1a, 0x1f];
  // Head (8 × 8 × 8) at (0,0): top, bottom, then right, front, left, back.
  fill(8, 0, 8, 8, () => hair);
  fill(16, 0, 8, 8, () => skin);
  fill(0, 8, 32, 8, (x, y) => {
    const face = x >= 8 && x < 16, back = x >= 24;
    if (y < 2 || back || (!face && y < 5)) return hair;
    if (face && y === 4 && (x === 9 || x === 14)) return [0xf8, 0xfa, 0xfc];
    if (face && y === 4 && (x === 10 || x === 13)) return [0x2d, 0x4a, 0x8a];
    if (face && y === 6 && x >= 11 && x <= 12) return [0x9a, 0x5a, 0x48];
    return skin;
  });
  // A limb (4 × 12 × 4) or the body (8 × 12 × 4): top/bottom strip, then the four sides.
  const part = (x0, y0, w, side, colour) => {
    fill(x0 + side, y0, w, side, (x, y) => colour(x, 0, true));
    fill(x0 + side + w, y0, w, side, (x, y) => colour(x, 11, true));
    fill(x0, y0 + side, 2 * (side + w), 12, (x, y) => colour(x, y, false));
  };
  const body = (x, y) => (y >= 10 ? trousers : y === 0 || x % 8 === 0 ? trim : shirt);
  const arm = (x, y) => (y >= 9 ? skin : shirt);
  const leg = (x, y) => (y >= 10 ? shoes : trousers);
  part(16, 16, 8, 4, body);  // body
  part(40, 16, 4, 4, arm);   // right arm
  part(32, 48, 4, 4, arm);   // left arm
  part(0, 16, 4, 4, leg);    // right leg
  part(16, 48, 4, 4, leg);   // left leg
  return rgba;
}
const skinOut = join(dirname(fileURLToPath(import.meta.url)), "..", "ui", "src", "assets");
mkdirSync(skinOut, { recursive: true });
writeFileSync(join(skinOut, "default-skin.png"), png(64, drawSkin()));
console.log("icons written to", out, "and the default skin to", skinOut);
