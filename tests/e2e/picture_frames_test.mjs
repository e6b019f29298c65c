// The web view's own PNG decoder as the judge of how the launcher counts an animation's frames, in the
// real launcher window under Xvfb against the test world:
//   node picture_frames_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --world <velmoran-world>
// Each animation is made here, one colour a frame, and shown in the page; the colours the web view
// puts on the screen as it plays, read from screenshots, say which frames it keeps. The launcher's reader
// counts the same layouts (tests/personal/png_animation_test.cpp): the image data is the first frame
// when a frame control comes before it and no frame at all when none does, and the decoder keeps no
// more frames than the animation control announces, however many follow.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import assert from "node:assert/strict";
import { check, launcherWindow, options, runChecks } from "./harness.mjs";
import { be32, chunk, pixelAt } from "./png_chunks.mjs";

const opt = options;
const home = mkdtempSync(join(tmpdir(), "velmoran-frames-"));

// ---------------------------------------------------------------- animated PNGs
const SIDE = 16;
// The rows of a canvas of one colour (RGB, 8 bits), deflated.
const solid = ([r, g, b]) => {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: SIDE }, () => [r, g, b]).flat())]);
  return deflateSync(Buffer.concat(Array.from({ length: SIDE }, () => row)));
};
const header = () =>
  Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", Buffer.concat([be32(SIDE), be32(SIDE), Buffer.from([8, 2, 0, 0, 0])]))]);
const actl = (frames) => chunk("acTL", Buffer.concat([be32(frames), be32(0)]));
// A frame of the whole canvas shown for two seconds: longer than a screenshot takes on a busy machine,
// so each frame is seen on the screen in its turn.
const fctl = (sequence) =>
  chunk("fcTL", Buffer.concat([be32(sequence), be32(SIDE), be32(SIDE), be32(0), be32(0), Buffer.from([0, 2, 0, 1, 0, 0])]));
const fdat = (sequence, colour) => chunk("fdAT", Buffer.concat([be32(sequence), solid(colour)]));
const idat = (colour) => chunk("IDAT", solid(colour));

const RED = [255, 0, 0];
const GREEN = [0, 255, 0];
const BLUE = [0, 0, 255];
const YELLOW = [255, 255, 0];
const WHITE = [255, 255, 255];
const name = ([r, g, b]) => ({ "255,0,0": "red", "0,255,0": "green", "0,0,255": "blue", "255,255,0": "yellow", "255,255,255": "white" })[`${r},${g},${b}`] ?? `${r},${g},${b}`;

// The image data first (a frame control before it), then frames of the other colours.
function imageFirst(announced, colours) {
  const parts = [header(), actl(announced), fctl(0), idat(colours[0])];
  let sequence = 1;
  for (const colour of colours.slice(1)) parts.push(fctl(sequence++), fdat(sequence++, colour));
  return Buffer.concat([...parts, chunk("IEND")]);
}
// The image data hidden (no frame control before it), then the frames.
function imageHidden(image, colours) {
  const parts = [header(), actl(colours.length), idat(image)];
  let sequence = 0;
  for (const colour of colours) parts.push(fctl(sequence++), fdat(sequence++, colour));
  return Buffer.concat([...parts, chunk("IEND")]);
}

// ---------------------------------------------------------------- the launcher
const win = launcherWindow(opt, home, 5400 + (process.pid % 1000));
const { wd, run } = win;

// The pixel at (32, 32) of a screenshot, as "r,g,b".
const pixel = (png) => pixelAt(png, 32, 32).join(",");

// The colours the web view puts on the screen while it plays the picture, each change once, read from
// screenshots of the picture until `changes` were seen (or 90 s passed: a failure, never the
// expected end). The picture is in the page and on the screen, as a background is, so it plays.
async function playedColours(png, changes) {
  const url = "data:image/png;base64," + png.toString("base64");
  await run(
    `const img = new Image();
     img.id = "frames-probe";
     img.style.cssText = "position:fixed;left:0;top:0;width:64px;height:64px;z-index:2147483647";
     img.src = arguments[0];
     document.body.appendChild(img);
     img.decode().then(() => done(true), () => done(false));`,
    url,
  );
  const seen = [];
  const until = Date.now() + 90000;
  while (seen.length <= changes && Date.now() < until) {
    const shot = Buffer.from(await wd("GET", `/session/${win.session}/screenshot`), "base64");
    const colour = pixel(shot);
    if (seen[seen.length - 1] !== colour) seen.push(colour);
  }
  await run(`document.getElementById("frames-probe").remove(); done(true)`);
  const colours = seen.map((c) => name(c.split(",").map(Number)));
  console.log(`     drawn: ${colours.join(" ")}`);
  return colours;
}

// The colours drawn after the first change (the first frame drawn may be caught as the page paints
// it), with the changes from one to the next.
function played(seen) {
  const rest = seen.slice(1);
  const steps = new Set(rest.slice(1).map((c, i) => `${rest[i]}>${c}`));
  return { colours: new Set(rest), steps };
}

await runChecks(async () => {
  await win.open();

  await check("the image data after a frame control is the first frame: three frames play in turn", async () => {
    const { colours, steps } = played(await playedColours(imageFirst(3, [RED, GREEN, BLUE]), 7));
    assert.deepEqual([...colours].sort(), ["blue", "green", "red"]);
    assert.ok(steps.has("blue>red"), `the last frame is followed by the image data's: ${[...steps]}`);
  });

  await check("image data with no frame control before it is no frame: only the two frames play", async () => {
    const { colours, steps } = played(await playedColours(imageHidden(WHITE, [RED, GREEN]), 6));
    assert.deepEqual([...colours].sort(), ["green", "red"]);
    assert.ok(steps.has("green>red"), `the second frame is followed by the first: ${[...steps]}`);
  });

  await check("no more frames than announced: of four frames, two announced, two play", async () => {
    const { colours, steps } = played(await playedColours(imageFirst(2, [RED, GREEN, BLUE, YELLOW]), 6));
    assert.deepEqual([...colours].sort(), ["green", "red"]);
    assert.ok(steps.has("green>red"), `the second frame is followed by the first: ${[...steps]}`);
  });
}, win.close);
