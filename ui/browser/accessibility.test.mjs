// axe-core over the built page: the login screen, the home screen and every dialog (each settings
// page, each workshop tab), as they open and after an action (states.mjs), have no violation beyond
// the accepted ones of accessibility.mjs, which the real-window test accepts as well.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ACCEPTED, AXE_SOURCE } from "./accessibility.mjs";
import { launchBrowser, openPage, settle } from "./harness.mjs";
import { STATES } from "./states.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(() => browser?.close());

// The violations axe finds under `within` (the whole document without it), one line each, less
// the accepted ones.
async function violations(page, within = null) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(
    async ({ accepted, within }) => {
      const root = within ? document.querySelector(within) : document;
      if (!root) return [`${within}: not found`];
      const result = await window.axe.run(root, { resultTypes: ["violations"] });
      const left = [];
      for (const v of result.violations) {
        for (const node of v.nodes) {
          const el = node.target.length === 1 ? document.querySelector(node.target[0]) : null;
          if (el && accepted.some((a) => a.rule === v.id && el.matches(a.selector))) continue;
          left.push(`${v.id} ${node.target.join(" ")}: ${(node.failureSummary ?? "").replace(/\s+/g, " ").slice(0, 300)}`);
        }
      }
      return left;
    },
    { accepted: ACCEPTED.map(({ rule, selector }) => ({ rule, selector })), within },
  );
}

async function check(page, what, within = null) {
  const left = await violations(page, within);
  assert.deepEqual(left, [], `accessibility violations on ${what}:\n  ${left.join("\n  ")}`);
}

// Each case opens the page as `open` says, then checks every step: a step may first click something.
const CASES = [
  { name: "the login screen", open: { screen: "login" }, steps: [{ what: "the login screen" }] },
  { name: "the home screen", open: {}, steps: [{ what: "the home screen" }] },
  { name: "the profile and skin dialog", open: { dialog: "skin" }, steps: [{ what: "the profile dialog" }] },
  {
    name: "the settings dialog, page by page",
    open: { dialog: "settings" },
    steps: ["game", "files", "account", "updates"].map((page, i) => ({
      what: `the settings page ${page}`,
      click: `.st-nav-item:nth-child(${i + 1})`,
    })),
  },
  { name: "the background dock", open: { dialog: "backgrounds" }, steps: [{ what: "the background dock" }] },
  {
    name: "the workshop, tab by tab",
    open: { dialog: "workshop" },
    steps: ["Обзор", "Мои работы", "Создать"].map((tab) => ({ what: `the workshop tab ${tab}`, tab })),
  },
];

describe("axe-core finds nothing beyond the accepted violations", () => {
  for (const { name, open, steps } of CASES) {
    it(name, async () => {
      const { page, close, errors } = await openPage(browser, { size: [1280, 720], ...open });
      try {
        for (const step of steps) {
          if (step.click) {
            await page.locator(step.click).click();
            await page.locator(`${step.click}.active`).waitFor();
          }
          if (step.tab) {
            await page.locator(".ws-tab", { hasText: step.tab }).click();
            await page.locator(".ws-tab.active", { hasText: step.tab }).waitFor();
          }
          if (step.click || step.tab) await settle(page);
          await check(page, step.what);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  // The same after an action: an error line shown, a busy button.
  for (const state of STATES) {
    it(`after an action: ${state.name}`, async () => {
      const { page, close, errors } = await openPage(browser, { size: [1280, 720], ...state.open });
      try {
        await state.act(page);
        await settle(page);
        await check(page, state.name);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  // The check must be able to fail: a field without a name is reported, on any screen.
  it("an unnamed field fails the check", async () => {
    const { page, close } = await openPage(browser, { screen: "login" });
    try {
      await page.evaluate(() => document.querySelector(".login-dock-form").append(document.createElement("input")));
      const left = await violations(page);
      assert.ok(left.some((line) => line.startsWith("label ")), left.join("\n"));
    } finally {
      await close();
    }
  });
});
