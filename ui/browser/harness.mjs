// The browser tests' harness: the built page in headless Chromium (Debian's, driven through
// playwright-core), with the fake bridge of fakeBridge.js in place of the shell's. One call opens
// the page on a screen ("login" or "home"), optionally with a dialog open, at a window size:
//
//   const browser = await launchBrowser();
//   const { page, close } = await openPage(browser, { size: [1060, 600], dialog: "settings" });
//
// Settings from the environment (CTest sets them):
//   VELMORAN_PAGE_DIST   the page's build output (index.html and assets/)
//   VELMORAN_CHROMIUM    the browser executable (default: chromium on the PATH)
//   VELMORAN_ARTIFACTS   where screenshots go (default: build/test-artifacts)
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
const repo = resolve(here, "..", "..");

export const PAGE_DIST = resolve(process.env.VELMORAN_PAGE_DIST ?? join(repo, "build", "page-dist"));
export const ARTIFACTS = resolve(process.env.VELMORAN_ARTIFACTS ?? join(repo, "build", "test-artifacts"));
const CHROMIUM = process.env.VELMORAN_CHROMIUM ?? onPath("chromium");

function onPath(program) {
  for (const dir of (process.env.PATH ?? "").split(":")) {
    if (dir && existsSync(join(dir, program))) return join(dir, program);
  }
  return program;
}

// The window sizes the page is checked at: the smallest the launcher allows and a common one.
export const SIZES = [
  [1060, 600],
  [1280, 720],
];

// The page is served from this origin by request interception; nothing listens on a port.
const ORIGIN = "http://launcher.test";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

export const fixture = (name) => readFileSync(join(here, "fixtures", name));
const dataUrl = (type, bytes) => `data:${type};base64,${Buffer.from(bytes).toString("base64")}`;

// ---------------------------------------------------------------- what the fake shell holds

export const DEFAULT_SKIN_BASE64 = readFileSync(join(repo, "ui", "src", "assets", "default-skin.png")).toString("base64");

export const BACKGROUNDS = [
  { id: "b:city.png", name: "city", file: "/bg/city.png", builtin: true, category: "Город" },
  { id: "b:space.png", name: "space", file: "/bg/space.png", builtin: true, category: "Космос" },
  { id: "b:winter.png", name: "winter", file: "/bg/winter.png", builtin: true, category: "Зима" },
  { id: "b:volcano.png", name: "volcano", file: "/bg/volcano.png", builtin: true, category: "Вулкан" },
  { id: "u:sunset.png", name: "sunset", file: "/bg/sunset.png", builtin: false, category: "Свои" },
  { id: "u:1-clip.webm", name: "clip", file: "/bg/1-clip.webm", builtin: false, category: "Свои" },
  { id: "u:2-clip.mp4", name: "clip", file: "/bg/2-clip.mp4", builtin: false, category: "Свои" },
];

// A picture background that draws no particle layer.
export const PLAIN = "u:sunset.png";

const FILES = {
  "/bg/1-clip.webm": dataUrl("video/webm", fixture("clip.webm")),
  "/bg/2-clip.mp4": dataUrl("video/mp4", fixture("clip.mp4")),
};

const AMBER = {
  name: "Amber Create",
  author: "Velmoran Team",
  bgId: null,
  bg: "#100d0a",
  panel: "#16120d",
  panel2: "#1b1611",
  line: "#282017",
  line2: "#33291d",
  line3: "#403425",
  chip: "#1a150f",
  chipHover: "#241d14",
  accent: "#c4963e",
  accentHover: "#d6a54a",
  accentSoft: "rgba(196,150,62,0.16)",
  cyan: "#d8b464",
};

const work = (over) => ({
  author: "Velmoran Team",
  description: "",
  theme: { ...AMBER, name: over.title },
  preview: null,
  likes: 0,
  downloads: 0,
  created: 1,
  installed: false,
  liked: false,
  ...over,
});

export const WORKS = [
  work({ id: "w-team-amber", title: "Amber Create", description: "Латунь и тёплое железо — дух Create.", installed: true, likes: 12, downloads: 140 }),
  work({ id: "w-team-aurora", title: "Aurora Night", description: "Северное сияние над базой.", theme: { ...AMBER, name: "Aurora Night", accent: "#35d0a0", category: "Неон" } }),
  work({ id: "w-1", title: "Лава", author: "Steve", description: "Горячие цвета.", likes: 1, downloads: 3 }),
  work({ id: "w-2", title: "Стальной рассвет", author: "Steve", description: "Серое железо и рассвет.", likes: 4, downloads: 9 }),
];

export const SESSION = { token: "token-1", nick: "Steve", uuid: "uuid-1" };

function storeWith(settings) {
  return {
    settings: {
      nickname: "Steve",
      authUrl: "https://velmoran.net",
      backgroundId: "b:city.png",
      scene: "auto",
      userTheme: null,
      memoryMb: 4096,
      resolutionW: 1920,
      resolutionH: 1080,
      fullscreen: false,
      closeOnPlay: false,
      gameDir: null,
      ...settings,
    },
    skin: null,
    backgrounds: [],
    lastVersion: "1.21.1",
    lastServer: "create",
    auth: null,
  };
}

// ---------------------------------------------------------------- the browser

export async function launchBrowser() {
  if (!existsSync(join(PAGE_DIST, "index.html"))) {
    throw new Error(`the built page is missing (${PAGE_DIST}): build the project first`);
  }
  const args = [
    // WebGL through the software rasteriser: the 3D preview draws without a GPU.
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--hide-scrollbars",
    "--font-render-hinting=none",
  ];
  // Chromium refuses to start its sandbox as root (CI runs as root).
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

async function servePage(context) {
  await context.route(`${ORIGIN}/**`, async (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname);
    const file = normalize(join(PAGE_DIST, path === "/" ? "index.html" : path));
    if (!file.startsWith(PAGE_DIST + sep) || !existsSync(file)) {
      await route.fulfill({ status: 404, body: "not found" });
      return;
    }
    await route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? "application/octet-stream", body: readFileSync(file) });
  });
}

// ---------------------------------------------------------------- screens and dialogs

// How each dialog is opened from the home screen and which element is its panel.
export const DIALOGS = {
  // The dialog's code and the preview's 3D viewer are fetched on the first opening; the dialog is
  // ready once its preview shows a canvas that is not the loading stand-in (waiting for the
  // stand-in to go would pass at once while the dialog itself has not rendered yet).
  skin: {
    panel: ".sk-shell",
    open: (page) => page.getByRole("button", { name: "Профиль и скин" }).click(),
    ready: (page) => page.locator(".sk-stage canvas:not(.skin-loading)").waitFor(),
  },
  settings: { panel: ".st-shell", open: (page) => page.getByRole("button", { name: "Настройки" }).click() },
  backgrounds: { panel: ".bg-dock", open: (page) => page.getByRole("button", { name: "Сменить фон" }).click() },
  // No control of the page opens the workshop; the test calls the handler App gives the play bar,
  // found through React's own record of the play bar's element.
  workshop: {
    panel: ".modal",
    open: (page) =>
      page.evaluate(() => {
        const element = document.querySelector(".playbar");
        const key = element && Object.keys(element).find((k) => k.startsWith("__reactFiber$"));
        let fiber = key ? element[key] : null;
        while (fiber && typeof fiber.memoizedProps?.onWorkshop !== "function") fiber = fiber.return;
        if (!fiber) throw new Error("the play bar's workshop handler was not found");
        fiber.memoizedProps.onWorkshop();
      }),
  },
};

// What shows that a screen is up. "boot-error" needs a boot call that fails (answers).
const SCREENS = { login: ".login-dock-form", home: ".playbar", "boot-error": ".boot-error" };

// Waits until the page is still: fonts loaded, every finite animation (CSS or script-driven) done.
// The particle layers' endless animations keep running.
export async function settle(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    for (let round = 0; round < 20; round++) {
      const finite = document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
      if (finite.length === 0) break;
      await Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
    }
  });
  // framer-motion drives some values per frame from script; its longest entrance here is 0.45 s.
  await page.waitForTimeout(600);
}

/**
 * Opens the built page in a fresh browser context.
 * @param {object} options
 *   size:         [width, height] of the window (default 1060 × 600)
 *   screen:       "home" (a restored session, default), "login", or "boot-error" (the splash after
 *                 a failed boot call; give the failure in answers)
 *   dialog:       null or a key of DIALOGS, opened from the home screen
 *   backgroundId: the settings' background (default: a picture without a particle layer, which
 *                 keeps the software-rendered page light)
 *   settings:     more settings for the store
 *   answers:      fixed replies by command ({ reject: text } rejects, { hold: true } never answers)
 *   webgl:        false makes the page see no WebGL at all
 * @returns {{ page, context, calls(): Promise<Array<{cmd, args}>>, close(): Promise<void> }}
 */
export async function openPage(browser, options = {}) {
  const { size = SIZES[0], screen = "home", dialog = null, backgroundId = PLAIN, settings = {}, answers = {}, webgl = true } = options;
  const context = await browser.newContext({ viewport: { width: size[0], height: size[1] }, deviceScaleFactor: 1 });
  await servePage(context);
  if (!webgl) {
    await context.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/i.test(kind) ? null : original.call(this, kind, ...rest);
      };
    });
  }
  const config = {
    store: storeWith({ backgroundId, ...settings }),
    skin: { pngBase64: DEFAULT_SKIN_BASE64, model: "classic" },
    backgrounds: BACKGROUNDS,
    works: WORKS,
    session: screen === "home" ? SESSION : null,
    files: FILES,
    answers,
  };
  const bridge = readFileSync(join(here, "fakeBridge.js"), "utf8");
  const body = bridge.slice(bridge.indexOf("(config) =>")).trim().replace(/;$/, "");
  await context.addInitScript({ content: `(${body})(${JSON.stringify(config)});` });

  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(`${ORIGIN}/index.html`);
  await page.locator(SCREENS[screen]).waitFor({ state: "visible" });
  if (dialog) {
    await DIALOGS[dialog].open(page);
    await page.locator(DIALOGS[dialog].panel).first().waitFor({ state: "visible" });
    await DIALOGS[dialog].ready?.(page);
  }
  await settle(page);
  return {
    page,
    context,
    errors,
    calls: () => page.evaluate(() => window.__fake.calls),
    close: () => context.close(),
  };
}

// A screenshot of the whole window into the artifacts folder.
export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `page-${name}.png`) });
}

// Decodes PNG bytes in the page and returns the pixels' RGBA values (the page's own decoder).
export async function decodePng(page, bytes) {
  return page.evaluate(async (base64) => {
    const image = new Image();
    image.src = "data:image/png;base64," + base64;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const g = canvas.getContext("2d");
    g.drawImage(image, 0, 0);
    return { width: canvas.width, height: canvas.height, data: Array.from(g.getImageData(0, 0, canvas.width, canvas.height).data) };
  }, Buffer.from(bytes).toString("base64"));
}
