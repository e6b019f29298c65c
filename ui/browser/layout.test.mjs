// Every screen and dialog at the window sizes the launcher is used at: no text clipped or cut, no
// controls or texts lying over one another (by element boxes), and a screenshot of each in the
// artifacts folder. One size per run: `node --test layout.test.mjs` checks both, and
// VELMORAN_LAYOUT_SIZE=1060x600 checks one (CTest runs the two side by side).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage, screenshot, settle, SIZES } from "./harness.mjs";
import { layoutProblems } from "./layout.mjs";
import { STATES } from "./states.mjs";

const sizes = process.env.VELMORAN_LAYOUT_SIZE ? [process.env.VELMORAN_LAYOUT_SIZE.split("x").map(Number)] : SIZES;

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

const VIEWS = [
  { name: "boot-error", screen: "boot-error", root: "#root", answers: { store_get: { reject: "Не удалось прочитать хранилище: диск недоступен" } } },
  { name: "login", screen: "login", root: ".shell" },
  { name: "home", screen: "home", root: ".shell" },
  { name: "skin", dialog: "skin", root: ".sk-shell" },
  { name: "settings", dialog: "settings", root: ".st-shell", pages: ".st-nav-item" },
  { name: "backgrounds", dialog: "backgrounds", root: ".bg-dock" },
];

const WORKSHOP_TABS = [
  ["browse", "Обзор"],
  ["mine", "Мои работы"],
  ["editor", "Создать"],
];

for (const [width, height] of sizes) {
  const size = `${width}x${height}`;
  describe(`at ${width} × ${height}`, () => {
    for (const view of VIEWS) {
      it(`${view.name}: nothing clipped or overlapping`, async () => {
        const { page, close, errors } = await openPage(browser, { size: [width, height], screen: view.screen, dialog: view.dialog, answers: view.answers });
        try {
          // A dialog with pages of its own is checked on each.
          const pages = view.pages ? await page.locator(view.pages).count() : 1;
          const problems = [];
          for (let i = 0; i < pages; i++) {
            if (view.pages) {
              await page.locator(view.pages).nth(i).click();
              await settle(page);
            }
            await screenshot(page, `${view.name}${view.pages ? `-${i + 1}` : ""}-${size}`);
            problems.push(...(await layoutProblems(page, view.root)).map((p) => (view.pages ? `page ${i + 1}: ${p}` : p)));
          }
          assert.deepEqual(problems, []);
          assert.deepEqual(errors, []);
        } finally {
          await close();
        }
      });
    }

    for (const state of STATES) {
      it(`${state.name}: nothing clipped or overlapping after the action`, async () => {
        const { page, close, errors } = await openPage(browser, { size: [width, height], ...state.open });
        try {
          await state.act(page);
          await settle(page);
          await screenshot(page, `${state.name}-${size}`);
          assert.deepEqual(await layoutProblems(page, state.root), []);
          assert.deepEqual(errors, []);
        } finally {
          await close();
        }
      });
    }

    // An open dialog lies over the update banner: no point of the banner's box shows through it.
    it("settings over the update banner: the dialog is on top", async () => {
      const { page, close } = await openPage(browser, { size: [width, height], dialog: "settings", answers: { update_check: { available: true, current: "1.5.4", info: { version: "1.6.0", url: "", notes: "Новые фоны", sha256: "" } } } });
      try {
        await page.locator(".update-banner").waitFor();
        const showing = await page.evaluate(() => {
          const b = document.querySelector(".update-banner").getBoundingClientRect();
          const points = [];
          for (const fx of [0.1, 0.5, 0.9]) for (const fy of [0.2, 0.5, 0.8]) points.push([b.left + b.width * fx, b.top + b.height * fy]);
          return points.filter(([x, y]) => document.elementFromPoint(x, y)?.closest(".update-banner")).map((p) => p.map(Math.round).join(","));
        });
        assert.deepEqual(showing, []);
      } finally {
        await close();
      }
    });

    // With the current background at the end of a long strip, the dock opens scrolled to its card.
    it("backgrounds: the current card is in view when the dock opens", async () => {
      const { page, close } = await openPage(browser, { size: [width, height], dialog: "backgrounds", backgroundId: "u:2-clip.mp4" });
      try {
        const boxes = await page.evaluate(() => {
          const strip = document.querySelector(".bg-dock-strip");
          const card = document.querySelector(".bg-dock-card.active").getBoundingClientRect();
          const view = strip.getBoundingClientRect();
          return { overflows: strip.scrollWidth > strip.clientWidth, card: [card.left, card.right], view: [view.left, view.right] };
        });
        assert.ok(boxes.overflows, "the strip is longer than the dock: " + JSON.stringify(boxes));
        assert.ok(boxes.card[0] >= boxes.view[0] && boxes.card[1] <= boxes.view[1], JSON.stringify(boxes));
      } finally {
        await close();
      }
    });

    it("workshop: every tab clean, the panel keeps its box when the tabs switch, the cards of a row align", async () => {
      const { page, close, errors } = await openPage(browser, { size: [width, height], dialog: "workshop" });
      try {
        const panel = page.locator(".modal");
        const boxes = {};
        const problems = [];
        for (const [tab, label] of WORKSHOP_TABS) {
          await page.getByRole("button", { name: label, exact: true }).click();
          await settle(page);
          boxes[tab] = await panel.boundingBox();
          problems.push(...(await layoutProblems(page, ".modal")).map((p) => `${tab}: ${p}`));
          if (tab === "browse") {
            // The cards of a row share their top, also once one more work is installed (the pointer
            // moved off the card: a hovered card is lifted on purpose).
            for (const when of ["on opening", "after an install"]) {
              if (when === "after an install") {
                await page.locator(".ws-item:not(.installed) .ws-install").first().click();
                await page.locator(".ws-item.installed").nth(1).waitFor();
                await page.mouse.move(1, 1);
                await settle(page);
              }
              const cards = await page.locator(".ws-item").evaluateAll((all) => all.map((c) => [c.className, c.getBoundingClientRect().top]));
              const row = cards.filter(([, top]) => Math.abs(top - cards[0][1]) < 20);
              if (row.length < 2) problems.push(`browse ${when}: the first row holds one card`);
              for (const [name, top] of row) if (top !== row[0][1]) problems.push(`browse ${when}: ${name} sits at ${top}, its row at ${row[0][1]}`);
            }
          }
          await screenshot(page, `workshop-${tab}-${size}`);
        }
        for (const tab of ["mine", "editor"]) {
          if (JSON.stringify(boxes[tab]) !== JSON.stringify(boxes.browse)) {
            problems.push(`the panel moves from ${JSON.stringify(boxes.browse)} to ${JSON.stringify(boxes[tab])} on ${tab}`);
          }
        }
        assert.deepEqual(problems, []);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  });
}
