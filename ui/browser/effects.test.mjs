// The particle layers run in a real browser: the stylesheet's keyframes are applied to the
// particles (computed animation name), and the particles really move or change while the page runs.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage, screenshot } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

// Where the first particles of a class are and how they look, by their rendered boxes and styles.
const sample = (page, selector) =>
  page.evaluate((css) => {
    return [...document.querySelectorAll(css)].map((el) => {
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      // A particle still waiting out its delay has no progress yet.
      const active = el.getAnimations()[0]?.effect?.getComputedTiming().progress != null;
      return { x: box.left, y: box.top, opacity: Number(style.opacity), transform: style.transform, name: style.animationName, state: style.animationPlayState, active };
    });
  }, selector);

describe("particle layers", () => {
  for (const [backgroundId, cls, keyframes, count, change] of [
    ["b:winter.png", "fx-snow", "fx-snow-fall", 60, "moves"],
    ["b:city.png", "fx-rain", "fx-fall", 40, "moves"],
    ["b:volcano.png", "fx-spark", "fx-rise", 18, "moves"],
    ["b:space.png", "fx-star", "fx-twinkle", 24, "twinkles"],
  ]) {
    it(`${backgroundId}: ${count} × .${cls} run "${keyframes}" and the particles ${change}`, async () => {
      const { page, close, errors } = await openPage(browser, { backgroundId });
      try {
        const first = await sample(page, `.fx .${cls}`);
        assert.equal(await page.locator(`.fx .${cls}`).count(), count);
        for (const p of first) {
          assert.equal(p.name, keyframes);
          assert.equal(p.state, "running");
        }
        // Frames come late on a busy machine: look again until the particles have gone on, for a while.
        let seen = 0;
        let running = [];
        for (let tries = 0; tries < 20; tries++) {
          await page.waitForTimeout(300);
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
          const later = await sample(page, `.fx .${cls}`);
          running = later.filter((p, i) => p.active && first[i].active);
          seen = later.filter(
            (p, i) =>
              p.active &&
              first[i].active &&
              (change === "moves"
                ? Math.hypot(p.x - first[i].x, p.y - first[i].y) > 2
                : p.transform !== first[i].transform || Math.abs(p.opacity - first[i].opacity) > 0.02),
          ).length;
          if (running.length >= 3 && seen >= running.length / 2) break;
        }
        assert.ok(running.length >= 3, `only ${running.length} particles are past their delay`);
        assert.ok(seen >= running.length / 2, `only ${seen} of ${running.length} running particles ${change === "moves" ? "moved" : "changed"}`);
        await screenshot(page, `effects-${cls}`);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  it("the login screen draws no particle layer", async () => {
    const { page, close } = await openPage(browser, { screen: "login", backgroundId: "b:winter.png" });
    try {
      assert.equal(await page.locator(".fx").count(), 0);
    } finally {
      await close();
    }
  });
});
