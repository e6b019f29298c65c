// What only a real browser shows: video backgrounds play, the 3D skin preview draws, the flat skin
// stands in without WebGL, and a large skin is decoded and scaled down pixel for pixel.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DEFAULT_SKIN_BASE64, DIALOGS, decodePng, launchBrowser, openPage, screenshot } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

// Waits until the index-th video element matching `selector` has played past its start; returns
// its state.
async function playing(page, selector, index = 0) {
  await page.waitForFunction(
    ([css, i]) => {
      const video = document.querySelectorAll(css)[i];
      return video instanceof HTMLVideoElement && !video.paused && video.readyState >= 2 && video.currentTime > 0.2;
    },
    [selector, index],
    { timeout: 15000 },
  );
  return page.evaluate(([css, i]) => {
    const video = document.querySelectorAll(css)[i];
    return { width: video.videoWidth, height: video.videoHeight, error: video.error?.code ?? null };
  }, [selector, index]);
}

describe("video backgrounds", () => {
  for (const [backgroundId, screen, selector] of [
    ["u:1-clip.webm", "home", ".hero video.hero-bg"],
    ["u:2-clip.mp4", "home", ".hero video.hero-bg"],
    ["u:2-clip.mp4", "login", ".login-hero video.hero-bg"],
  ]) {
    it(`${backgroundId} plays on the ${screen} screen`, async () => {
      const { page, close, errors } = await openPage(browser, { screen, backgroundId });
      try {
        assert.deepEqual(await playing(page, selector), { width: 64, height: 36, error: null });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  // The browser plays a muted video by itself only while it is in view: each card is scrolled to.
  it("both videos play in the background dock's cards", async () => {
    const { page, close } = await openPage(browser, { dialog: "backgrounds" });
    try {
      const count = await page.locator(".bg-dock video").count();
      assert.equal(count, 2);
      for (let i = 0; i < count; i++) {
        await page.locator(".bg-dock video").nth(i).scrollIntoViewIfNeeded();
        assert.deepEqual(await playing(page, ".bg-dock video", i), { width: 64, height: 36, error: null });
      }
    } finally {
      await close();
    }
  });
});

// Counts the pixels of a PNG that differ clearly from its top-left corner (the backdrop).
function drawnShare({ data }) {
  let drawn = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (Math.abs(data[i] - data[0]) + Math.abs(data[i + 1] - data[1]) + Math.abs(data[i + 2] - data[2]) > 60) drawn++;
  }
  return drawn / (data.length / 4);
}

describe("skin preview", () => {
  it("draws the model with WebGL, from a script fetched only when the dialog opens", async () => {
    const { page, close, errors } = await openPage(browser);
    try {
      const scripts = () =>
        page.evaluate(() =>
          performance
            .getEntriesByType("resource")
            .map((entry) => new URL(entry.name).pathname)
            .filter((path) => path.endsWith(".js")),
        );
      // The start fetches the entry and the screens' animation features; the dialog's code and the
      // 3D viewer's come when the dialog opens.
      const chunk = (paths, name) => paths.filter((path) => path.startsWith(`/assets/${name}-`));
      const started = await scripts();
      for (const name of ["ProfileSkinModal", "skinview3dViewer"])
        assert.deepEqual(chunk(started, name), [], `the page started with ${started.join(", ")}`);
      await DIALOGS.skin.open(page);
      await DIALOGS.skin.ready(page);
      const fetched = (await scripts()).filter((path) => !started.includes(path));
      for (const name of ["ProfileSkinModal", "skinview3dViewer"])
        assert.equal(chunk(fetched, name).length, 1, `opening the dialog fetched ${fetched.join(", ")}`);

      const canvas = page.locator(".sk-stage canvas");
      assert.equal(await canvas.count(), 1);
      assert.equal(await page.locator(".skin-flat").count(), 0);
      // The viewer draws on animation frames; give it a few.
      let share = 0;
      for (let tries = 0; tries < 20 && share < 0.05; tries++) {
        await page.waitForTimeout(250);
        share = drawnShare(await decodePng(page, await canvas.screenshot()));
      }
      assert.ok(share >= 0.05, `the model covers ${(share * 100).toFixed(1)} % of the canvas`);
      await screenshot(page, "skin-preview-3d");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("shows the skin's front flat where there is no WebGL", async () => {
    const { page, close, errors } = await openPage(browser, { dialog: "skin", webgl: false });
    try {
      const flat = page.locator(".sk-stage canvas.skin-flat");
      await flat.waitFor();
      // The face's centre on the canvas (8 screen pixels per skin pixel, centred) shows the skin's
      // pixel (12, 12) exactly.
      const skin = await decodePng(page, Buffer.from(DEFAULT_SKIN_BASE64, "base64"));
      const at = (x, y) => skin.data.slice((y * 64 + x) * 4, (y * 64 + x) * 4 + 4);
      await page.waitForFunction(() => {
        const c = document.querySelector(".skin-flat");
        return c.getContext("2d").getImageData(c.width / 2, 40, 1, 1).data[3] > 0;
      });
      const shown = await page.evaluate(() => {
        const c = document.querySelector(".skin-flat");
        const left = Math.floor((c.width - 16 * 8) / 2);
        const top = Math.floor((c.height - 32 * 8) / 2);
        return Array.from(c.getContext("2d").getImageData(left + 8 * 8 + 4, top + 4 * 8 + 4, 1, 1).data);
      });
      assert.deepEqual(shown, at(12, 12));
      await screenshot(page, "skin-preview-flat");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  it("a 128 × 128 skin is decoded and sent as 64 × 64, each pixel taken whole from its 2 × 2 block", async () => {
    const { page, close, calls } = await openPage(browser, { dialog: "skin" });
    try {
      // A picture whose 2 × 2 blocks each hold one bright pixel (top left) and three dark ones, in
      // a colour of the block's own: any blending gives a colour that is in no block.
      const big = await page.evaluate(() => {
        const c = document.createElement("canvas");
        c.width = c.height = 128;
        const g = c.getContext("2d");
        for (let y = 0; y < 64; y++) {
          for (let x = 0; x < 64; x++) {
            g.fillStyle = `rgb(${x * 4}, ${y * 4}, 40)`;
            g.fillRect(2 * x, 2 * y, 2, 2);
            g.fillStyle = `rgb(${x * 4}, ${y * 4}, 240)`;
            g.fillRect(2 * x, 2 * y, 1, 1);
          }
        }
        return c.toDataURL("image/png").split(",")[1];
      });
      await page.locator('.sk-shell input[type="file"]').setInputFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.from(big, "base64") });
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === "skin_set"));
      const sent = (await calls()).find((c) => c.cmd === "skin_set").args.payload;
      assert.match(sent.dataUrl, /^data:image\/png;base64,/);
      const small = await decodePng(page, Buffer.from(sent.dataUrl.split(",")[1], "base64"));
      assert.deepEqual([small.width, small.height], [64, 64]);
      const wrong = [];
      for (let y = 0; y < 64; y++) {
        for (let x = 0; x < 64; x++) {
          const [r, g, b, a] = small.data.slice((y * 64 + x) * 4, (y * 64 + x) * 4 + 4);
          if (r !== x * 4 || g !== y * 4 || (b !== 40 && b !== 240) || a !== 255) wrong.push(`(${x}, ${y}) = ${[r, g, b, a]}`);
        }
      }
      assert.deepEqual(wrong.slice(0, 5), []);
      assert.equal(sent.model, "classic");
    } finally {
      await close();
    }
  });
});
