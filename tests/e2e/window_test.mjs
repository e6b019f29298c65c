// The real launcher window under Xvfb, driven through WebKitWebDriver.
//   node window_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --artifacts <dir>
//                        [--world <velmoran-world>]
// Runs inside its own X display (xvfb-run); needs no network beyond loopback. With the test world the
// launcher's outside hosts point at it, and the player's road (sign in, Play, the game runs) is driven
// through the page itself, then every dialog. Native file and folder dialogs are answered through the
// test build's hook; axe-core (from the page's npm packages) checks each screen and dialog.
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, writeFileSync, mkdtempSync, readdirSync, readFileSync, statSync, chmodSync, copyFileSync, readlinkSync, realpathSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync } from "node:zlib";
import { setTimeout as sleep } from "node:timers/promises";
import assert from "node:assert/strict";
import { STORED_SKIN_SCRIPT, check, options, results, tearDown, topLevelWindowId, waitFor } from "./harness.mjs";
import { ACCEPTED, AXE_SOURCE } from "../../ui/browser/accessibility.mjs";

const opt = options;
mkdirSync(opt.artifacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "velmoran-window-"));
// The stand-in game runs two seconds and ends with 0 unless a step says otherwise.
const gameScript = join(home, "game-script");
const GAME_RUNS = "out [fake game] running\nsleep 2000\nexit 0\n";
writeFileSync(gameScript, GAME_RUNS);

// ---------------------------------------------------------------- WebDriver client
let driver;
let base;
let session;

async function wd(method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Runs an async function body in the page; `done(value)` answers.
const run = (body, ...args) => wd("POST", `/session/${session}/execute/async`, { script: `const done = arguments[arguments.length - 1]; ${body}`, args });
const bridge = (kind, name, args = {}) =>
  run(`window.__velmoran[arguments[0]](arguments[1], arguments[2]).then((v) => done({ value: v }), (e) => done({ rejected: e }));`, kind, name, args);
const invoke = (cmd, args) => bridge("invoke", cmd, args);
const hook = (op, args) => bridge("test", op, args);

// WebDriver's element commands, so the page sees real clicks and key presses.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const find = async (css) => (await wd("POST", `/session/${session}/element`, { using: "css selector", value: css }))[ELEMENT];
const click = async (css) => wd("POST", `/session/${session}/element/${await find(css)}/click`, {});
// Keys go to whatever has the focus, as a player's keyboard does.
const press = (key) =>
  wd("POST", `/session/${session}/actions`, { actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }] });
const ESCAPE = "\uE00C";
const type = async (css, text) => wd("POST", `/session/${session}/element/${await find(css)}/value`, { text });
// The visible text of the first element matching css, or null.
const textOf = (css) => run(`done(document.querySelector(arguments[0])?.textContent ?? null)`, css);

// ---------------------------------------------------------------- the test world
let world;
let worldArg;
let worldCa;
let worldOut = "";

async function startWorld() {
  if (!opt.world) return;
  world = spawn(opt.world, [], { stdio: ["pipe", "pipe", "inherit"] });
  world.stdout.on("data", (chunk) => (worldOut += chunk));
  await waitFor("the test world", () => /^hosts=.+$/m.test(worldOut), 20000);
  const field = (name) => worldOut.match(new RegExp(`^${name}=(.*)$`, "m"))[1];
  worldCa = field("ca");
  worldArg = `--world=${field("port")},${worldCa},${field("hosts")}`;
}

// Switches the world's faults ("delay <host> <path> <ms>", "clear") and waits until they hold.
async function worldFaults(...lines) {
  for (const line of lines) {
    const answered = (worldOut.match(/^done$/gm) ?? []).length;
    world.stdin.write(line + "\n");
    await waitFor(`the world to take "${line}"`, () => (worldOut.match(/^done$/gm) ?? []).length > answered, 5000);
  }
}

async function start() {
  await startWorld();
  const port = 4400 + (process.pid % 1000);
  base = `http://127.0.0.1:${port}`;
  driver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "inherit", "inherit"],
    env: {
      ...process.env,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      // The world's stand-in game plays this script; a step rewrites it to make a launch fail.
      VELMORAN_FAKE_GAME_SCRIPT: gameScript,
    },
  });
  driver.on("exit", (code, signal) => console.log(`WebKitWebDriver ended: ${code ?? signal}`));
  await waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false));
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", ...(worldArg ? [worldArg] : [])] } } },
  });
  session = created.sessionId;
}

// A further launcher of its own, over its own data folder (XDG_DATA_HOME=<dir>/data), driven by a
// WebDriver of its own. With `unprivileged` it runs as "nobody" when this test runs as root, so
// permission bits bind it as they bind a player.
async function openLauncher(dir, { unprivileged = false } = {}) {
  await closeLauncher(); // one left by a failed check
  const env = {
    ...process.env,
    HOME: dir,
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_CACHE_HOME: join(dir, "cache"),
  };
  const ids = {};
  if (unprivileged && process.getuid() === 0) {
    ids.uid = 65534;
    ids.gid = 65534;
    // The display's key and the world's certificate authority must be readable by that user.
    if (process.env.XAUTHORITY) {
      env.XAUTHORITY = join(dir, "xauthority");
      copyFileSync(process.env.XAUTHORITY, env.XAUTHORITY);
    }
    chmodSync(home, 0o711);
    chmodSync(dirname(worldCa), 0o755);
    chmodSync(worldCa, 0o644);
    execFileSync("chown", ["-R", "65534:65534", dir]);
  }
  const port = 5400 + ((process.pid + Math.floor(Math.random() * 500)) % 1000);
  base = `http://127.0.0.1:${port}`;
  driver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "inherit", "inherit"], env, ...ids });
  await waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false));
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", worldArg] } } },
  });
  session = created.sessionId;
}

async function closeLauncher() {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
  session = undefined;
  driver?.kill();
  driver = undefined;
}

// A data folder that holds "launcher.json" with this content.
function dataFolderWith(name, storeJson) {
  const dir = join(home, name);
  const data = join(dir, "data", "community.velmoran.launcher");
  mkdirSync(data, { recursive: true, mode: 0o700 });
  if (storeJson) writeFileSync(join(data, "launcher.json"), JSON.stringify(storeJson), { mode: 0o600 });
  return { dir, store: join(data, "launcher.json") };
}

const windowGone = () => run(`done(1)`).then(() => false, () => true);

// The player's click on "Закрыть": the window may be gone before the click's own reply.
async function closeFromTitleBar() {
  await click(".titlebar button[aria-label='Закрыть']").catch(() => undefined);
  await waitFor("the window to close", windowGone, 5000);
}

async function stop() {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
  driver?.kill();
  await tearDown(world, home);
}

// ---------------------------------------------------------------- a loopback server that must stay unvisited
const seen = [];
const server = createServer((req, res) => {
  seen.push(req.url);
  res.writeHead(200, { "content-type": "image/png" });
  res.end();
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const outside = `http://127.0.0.1:${server.address().port}`;

// Another one for the page's link hints: every TCP connection counts, a request or not.
const hinted = [];
const hintServer = createServer((req, res) => res.end());
hintServer.on("connection", (socket) => hinted.push(socket.remotePort));
await new Promise((r) => hintServer.listen(0, "127.0.0.1", r));
const hintOrigin = `http://127.0.0.1:${hintServer.address().port}`;

// ---------------------------------------------------------------- the checks

// The screen's background picture has arrived and loaded, so nothing moves under the pointer after.
async function pictureShown() {
  await waitFor("the background picture", () =>
    run(`const b = document.querySelector(".hero-bg"); done(!!b && (b.tagName !== "IMG" || (b.complete && b.naturalWidth > 0)))`), 20000);
}

async function screenshot(name) {
  const png = await wd("GET", `/session/${session}/screenshot`);
  writeFileSync(join(opt.artifacts, name), Buffer.from(png, "base64"));
}

// ---------------------------------------------------------------- files the player picks
const here = dirname(fileURLToPath(import.meta.url));

// A PNG of w x h pixels, colour(x, y) giving [r, g, b, a].
function png(w, h, colour) {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, "latin1");
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  const rows = Buffer.alloc(h * (1 + w * 4));
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) rows.set(colour(x, y), y * (1 + w * 4) + 1 + x * 4);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// Every file under a folder, as relative path -> size.
function filesUnder(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.isFile()) out[relative(root, path)] = statSync(path).size;
    }
  };
  walk(root);
  return out;
}

// ---------------------------------------------------------------- the accessibility check
// `within` narrows the check to one dialog: over the whole page behind the workshop, axe's run has
// ended the web view's page process under the sanitized build.
async function accessible(what, within = null) {
  if ((await run(`done(typeof window.axe)`)) !== "object") {
    await wd("POST", `/session/${session}/execute/sync`, { script: AXE_SOURCE + "\n;return true;", args: [] });
  }
  const left = await run(`
    const accepted = arguments[0];
    window.axe.run(arguments[1] ? document.querySelector(arguments[1]) : document, { resultTypes: ["violations"] }).then((result) => {
      const left = [];
      for (const v of result.violations) {
        for (const node of v.nodes) {
          const el = node.target.length === 1 ? document.querySelector(node.target[0]) : null;
          if (el && accepted.some((a) => a.rule === v.id && el.matches(a.selector))) continue;
          left.push(v.id + " " + node.target.join(" ") + ": " + (node.failureSummary ?? "").replace(/\\s+/g, " ").slice(0, 300));
        }
      }
      done(left);
    }, (e) => done(["axe failed: " + e]));`, ACCEPTED.map(({ rule, selector }) => ({ rule, selector })), within);
  assert.deepEqual(left, [], `accessibility violations on ${what}:\n  ${left.join("\n  ")}`);
}

// Real key presses through XTest (xdotool), into the launcher's window as a player's keyboard would
// type them: WebDriver's key actions reach the page by another road, on which focus faults of the
// web view do not show. The web view handles them after xdotool has returned, so each call waits
// until the page has seen the release of every key it pressed (modifiers aside): a key's focus move
// and default action happen before its release.
const keyReleases = () =>
  run(`if (!window.__keyReleases) {
        window.__keyReleases = { n: 0 };
        addEventListener("keyup", (e) => { if (!["Shift", "Control", "Alt", "Meta"].includes(e.key)) window.__keyReleases.n++; }, true);
      }
      done(window.__keyReleases.n)`);
async function pressed(count, xdotoolArgs) {
  const before = await keyReleases();
  execFileSync("xdotool", ["windowfocus", "--sync", topLevelWindowId()]);
  execFileSync("xdotool", xdotoolArgs);
  await waitFor(`the page to see ${count} key(s) (${xdotoolArgs.slice(3).join(" ")})`, async () => (await keyReleases()) >= before + count, 20000);
}
const keys = (...names) => pressed(names.length, ["key", "--delay", "40", ...names]);
const typeKeys = (text) => pressed([...text].length, ["type", "--delay", "40", text]);
// What has the keyboard: a short description, "body" when nothing does.
const activeName = () =>
  run(`const a = document.activeElement; done(!a || a === document.body ? "body" : a.tagName.toLowerCase() + (a.className ? "." + String(a.className).trim().split(/\\s+/).join(".") : "") + (a.getAttribute("aria-label") ? "[" + a.getAttribute("aria-label") + "]" : ""))`);

// Settles after an entrance animation, so colours are measured at their final opacity.
const settled = () => run(`setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), 450)`);
const activeIs = (css) => run(`done(!!document.activeElement?.matches(arguments[0]))`, css);

// ---------------------------------------------------------------- background videos
// Videos that play on (the hero, the dock's cards) must neither freeze the page nor stop on their
// last frame. A frozen web process answers no WebDriver call, so every step here has a limit of its
// own and names what went unanswered.
const VIDEO_CLIPS = [
  // [file name in the backgrounds folder, fixture, the clip's length in seconds]
  ["clip.mp4", join(here, "..", "..", "ui", "browser", "fixtures", "clip.mp4"), 1.135],
  ["CLIP2.MP4", join(here, "..", "..", "ui", "browser", "fixtures", "clip.mp4"), 1.135],
  ["clip.webm", join(here, "fixtures", "clip.webm"), 1],
];

async function answered(what, promise, ms = 15000) {
  let timer;
  const limit = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`the page did not answer: ${what}`)), ms)));
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// Watches the videos matching css from inside the page: how often each went back to its start
// (its time falling by more than half its length) and how far it rose after the last return.
const watchVideos = (css) =>
  answered(`watching ${css}`, run(`for (const v of document.querySelectorAll(arguments[0])) {
      if (v.__watch) continue;
      v.__watch = { returns: 0, last: v.currentTime, risen: 0 };
      v.addEventListener("timeupdate", () => {
        const w = v.__watch;
        if (v.currentTime < w.last - v.duration / 2) {
          w.returns++;
          w.risen = 0;
        } else {
          w.risen = Math.max(w.risen, v.currentTime);
        }
        w.last = v.currentTime;
      });
    }
    done(true)`, css));
const videoState = (css) =>
  answered(`the state of ${css}`, run(`done([...document.querySelectorAll(arguments[0])].map((v) => ({
      src: v.currentSrc.slice(0, 22), time: v.currentTime, duration: v.duration, paused: v.paused, ended: v.ended,
      ready: v.readyState, returns: v.__watch?.returns ?? 0, risen: v.__watch?.risen ?? 0 })))`, css));

// Every video matching css (count of them) has gone back to its start `returns` times and risen
// again past a tenth of its length: it played past its clip's end at least that often and goes on.
async function videosLoop(css, count, returns) {
  let seen = [];
  // Each clip is about a second long: the limit is a generous ten times what the passes need.
  await waitFor(`${count} × ${css} looping ${returns} times`, async () => {
    await watchVideos(css); // the videos that have appeared since
    seen = await videoState(css);
    return seen.length === count && seen.every((v) => v.returns >= returns && v.risen > v.duration / 10 && !v.paused && !v.ended);
  }, 10000 * (returns + 1)).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });
  return seen;
}

// A real click through XTest at the middle of the element, as a player's mouse would press it.
async function mouseClick(css) {
  const [x, y] = await answered(`where ${css} lies`, run(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    done([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)])`, css));
  // XTest events reach the server in order: the press lands where the move put the pointer.
  execFileSync("xdotool", ["mousemove", "--window", topLevelWindowId(), String(x), String(y), "click", "1"]);
}

// The page is alive: a real click on a title-bar button reaches it, and a command is answered.
// ("Развернуть" twice, so the window ends as it was wherever a window manager maximises it.)
async function pageAnswers(when) {
  await answered(`the page ${when}`, run(`if (!window.__titleClicks)
      document.addEventListener("click", (e) => window.__titleClicks.push(e.target.closest?.("button")?.getAttribute("aria-label")), { capture: true });
    window.__titleClicks = [];
    done(true)`));
  for (let i = 0; i < 2; i++) await mouseClick(".titlebar button[aria-label='Развернуть']");
  let clicks = [];
  await waitFor(`the two clicks on Развернуть ${when}`, async () => {
    clicks = await answered(`the clicks ${when}`, run(`done(window.__titleClicks)`));
    return clicks.length === 2 && clicks.every((l) => l === "Развернуть");
  }, 10000).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(clicks)}`);
  });
  assert.equal((await answered(`app_version ${when}`, invoke("app_version", {}))).value, "1.5.4");
  assert.ok("value" in (await answered(`win_is_maximized ${when}`, invoke("win_is_maximized", {}))));
}

async function backgroundVideoChecks() {
  // A signed-in player whose backgrounds folder holds two MP4s and a WebM, the first one current.
  const { dir } = dataFolderWith("videos", {
    settings: { nickname: "Player", backgroundId: "u:clip.mp4" },
    auth: { token: "token-1", nick: "Player", uuid: "uuid-1" },
  });
  const folder = join(dir, "data", "community.velmoran.launcher", "backgrounds");
  mkdirSync(folder, { recursive: true });
  for (const [name, fixture] of VIDEO_CLIPS) copyFileSync(fixture, join(folder, name));

  await check("background videos: the hero's MP4 keeps looping", async () => {
    await openLauncher(dir);
    await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 45000);
    await waitFor("the hero's MP4", () => run(`const v = document.querySelector("video.hero-bg"); done(!!v && v.readyState >= 2)`), 20000);
    // Twice its length at the least: two returns to the start.
    const [hero] = await videosLoop("video.hero-bg", 1, 2);
    assert.match(hero.src, /^data:video\/mp4/);
    await pageAnswers("with the hero playing");
  });

  await check("background videos: the dock opened and closed three times with two MP4 cards and a WebM card, every card looping; the page answers after", async () => {
    const cards = ".bg-dock-card video";
    for (let round = 1; round <= 3; round++) {
      await answered(`the click on Сменить фон, round ${round}`, click("button[aria-label='Сменить фон']"));
      await waitFor(`the dock's three videos, round ${round}`, async () =>
        (await answered(`the dock, round ${round}`, run(`done(document.querySelectorAll(arguments[0]).length)`, cards))) === 3, 15000);
      // Each card plays past its clip's end and on.
      const seen = await videosLoop(cards, 3, 1);
      assert.deepEqual(seen.map((v) => v.src.slice(0, 15)).sort(), ["data:video/mp4;", "data:video/mp4;", "data:video/webm"]);
      await answered(`a screenshot, round ${round}`, settled());
      await answered(`a screenshot, round ${round}`, screenshot(`dock-videos-round-${round}.png`));
      // Closed by a real Escape key, then by Готово, then by Escape again.
      if (round === 2) await answered(`a click on Готово, round ${round}`, click(".bg-dock .st-btn.primary"));
      else await keys("Escape");
      await waitFor(`the dock to close, round ${round}`, () =>
        answered(`the dock closing, round ${round}`, run(`done(!document.querySelector(".bg-dock"))`)), 10000);
      await pageAnswers(`after round ${round}`);
    }
    // The dock once more, after the three rounds: it paints its playing cards.
    await answered("the click on Сменить фон", click("button[aria-label='Сменить фон']"));
    await videosLoop(cards, 3, 1);
    await answered("a screenshot", settled());
    await answered("a screenshot", screenshot("dock-videos-after-three-rounds.png"));
  });

  await check("background videos: the hero's WebM keeps looping once applied from the dock", async () => {
    await answered("a click on the WebM card", click(`.bg-dock-card:has(video[src^="data:video/webm"])`));
    await waitFor("the WebM current", async () => (await answered("store_get", invoke("store_get", {}))).value.settings.backgroundId === "u:clip.webm", 10000);
    await answered("Escape", press(ESCAPE));
    await waitFor("the hero's WebM", () =>
      answered("the hero", run(`const v = document.querySelector("video.hero-bg"); done(!!v && v.currentSrc.startsWith("data:video/webm") && v.readyState >= 2)`)), 20000);
    await videosLoop("video.hero-bg", 1, 2);
    await pageAnswers("with the WebM hero playing");
    await closeFromTitleBar();
  });
  await closeLauncher();
}

// ---------------------------------------------------------------- the keyboard's round and the update banner
const TITLE_AND_BANNER = ["button.winbtn[Свернуть]", "button.winbtn[Развернуть]", "button.winbtn.danger[Закрыть]",
  "button.mini-btn.primary", "button.mini-btn"];

// Real Tab presses once round the page from where the keyboard is: the elements reached, in the
// order of the page from its first one (the round is turned to start at the title bar).
async function tabRound(count) {
  const reached = [];
  for (let i = 0; i < count; i++) {
    await keys("Tab");
    reached.push(await activeName());
  }
  const first = reached.indexOf(TITLE_AND_BANNER[0]);
  return first < 0 ? reached : [...reached.slice(first), ...reached.slice(0, first)];
}

// WCAG's contrast of two colours given as computed "rgb(r, g, b)".
function contrast(a, b) {
  const lum = (css) => {
    const [r, g, bl] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The banner at the smallest and the usual window size: under the title bar, inside the window,
// its button readable, axe content with the screen; a screenshot of each.
async function bannerChecked(screen) {
  for (const [width, height] of [[1060, 600], [1280, 720]]) {
    await wd("POST", `/session/${session}/window/rect`, { width, height });
    await waitFor(`the window at ${width} x ${height}`, async () => JSON.stringify(await run(`done([innerWidth, innerHeight])`)) === JSON.stringify([width, height]), 10000);
    await settled();
    const laid = await run(`const b = document.querySelector(".update-banner").getBoundingClientRect();
      const t = document.querySelector(".titlebar").getBoundingClientRect();
      const button = getComputedStyle(document.querySelector(".update-banner .mini-btn.primary"));
      done({ box: [b.left, b.top, b.right, b.bottom], titleBottom: t.bottom, colour: button.color, ground: button.backgroundColor,
        fontSize: button.fontSize })`);
    const at = `${screen} at ${width} x ${height}: ${JSON.stringify(laid)}`;
    assert.ok(laid.box[1] >= laid.titleBottom && laid.box[0] >= 0 && laid.box[2] <= width && laid.box[3] < height / 3, "the banner's place, " + at);
    const ratio = contrast(laid.colour, laid.ground);
    console.log(`     update button on the ${screen} screen at ${width} x ${height}: ${laid.colour} on ${laid.ground}, ${ratio.toFixed(2)}:1 at ${laid.fontSize}`);
    assert.ok(ratio >= 4.5, `the update button's contrast ${ratio.toFixed(2)}:1, ` + at);
    await screenshot(`update-banner-${screen}-${width}x${height}.png`);
    await accessible(`the ${screen} screen with the update banner at ${width} x ${height}`);
  }
}

try {
  await start();

  await check("the page loads from the embedded files and boots to the login screen", async () => {
    // Without a stored session the splash gives way to the sign-in form once the boot calls answered.
    await waitFor("the login form", () => run(`done(!!document.querySelector(".login-dock-form input[placeholder='Игровой ник']"))`));
    const page = await run(`done({ href: location.href, scripts: [...document.scripts].map((s) => s.src), sheets: [...document.styleSheets].length })`);
    assert.equal(page.href, "velmoran://app/index.html");
    assert.ok(page.scripts.every((s) => s.startsWith("velmoran://app/assets/")), page.scripts.join());
    assert.ok(page.sheets >= 1, "the stylesheet loaded");
    const keys = await run(`window.__velmoran.invoke("store_get", {}).then((s) => done(Object.keys(s)), (e) => done(e))`);
    assert.deepEqual(keys, ["settings", "skin", "backgrounds", "lastVersion", "lastServer", "auth"]);
    assert.equal(await run(`done(document.querySelector(".boot"))`), null);
    assert.equal(await textOf(".titlebar-label"), "VELMORAN LAUNCHER · 1.5.4");
    assert.equal(await textOf(".login-dock-btn"), "ВОЙТИ");
    assert.equal(await run(`done(document.activeElement?.placeholder ?? null)`), "Игровой ник");
  });

  await check("the page is served with the content-security policy and exact keys", async () => {
    const r = await run(`Promise.all(["./index.html", "./", "./favicon.ico", "./INDEX.HTML"].map((u) =>
      fetch(u).then((res) => [res.status, res.headers.get("content-type"), res.headers.get("content-security-policy")], (e) => ["error", String(e)])))
      .then(done)`);
    assert.deepEqual(r[0], [200, "text/html; charset=utf-8",
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; media-src 'self' data: blob:"]);
    for (const other of r.slice(1)) assert.equal(other[0], 404, JSON.stringify(other));
  });

  await check("the window is 1280 x 720, frameless and no smaller than 1060 x 600", async () => {
    assert.deepEqual(await run(`done([innerWidth, innerHeight])`), [1280, 720]);
    const state = (await hook("window_state")).value;
    assert.equal(state.width, 1280);
    assert.equal(state.height, 720);
    const hints = execFileSync("xprop", ["-id", topLevelWindowId(), "_MOTIF_WM_HINTS"], { encoding: "utf8" });
    // flags, functions, decorations: the decorations field is 0 (no system frame).
    const fields = hints.split("=")[1].split(",").map((s) => Number(s.trim()));
    assert.ok(fields[0] & 2, "decorations are set: " + hints);
    assert.equal(fields[2], 0, hints);
    await wd("POST", `/session/${session}/window/rect`, { width: 800, height: 500 }).catch(() => undefined);
    await sleep(300);
    const shrunk = (await hook("window_state")).value;
    assert.ok(shrunk.width >= 1060 && shrunk.height >= 600, JSON.stringify(shrunk));
  });

  await check("a failed command rejects with its plain text", async () => {
    assert.deepEqual(await invoke("app_set_last_server", {}), {
      rejected: "invalid args `id` for command `app_set_last_server`: missing required key `id`",
    });
    assert.deepEqual(await invoke("no_such_command", {}), { rejected: "command `no_such_command` not found" });
  });

  await check("a message without the run's key is refused", async () => {
    const reply = JSON.parse(await run(`window.webkit.messageHandlers.velmoran.postMessage({ kind: "invoke", cmd: "store_get", args: {} }).then(done, (e) => done(JSON.stringify({ thrown: String(e) })))`));
    assert.equal(reply.ok, false);
    assert.match(reply.error, /key/);
  });

  await check("the run key stays inside the bridge: prototype setters, a wrong key and a framed page get nothing", async () => {
    // Whatever a probe sees is kept on the page; none of it may be the key, and no probe gets an answer.
    const r = await run(`
      // Setters that keep what they are given and then behave as a plain assignment would, so the
      // rest of the page goes on working while they listen.
      const seen = [];
      const names = ["key", "kind", "cmd", "args", "event", "op"];
      for (const name of names) {
        Object.defineProperty(Object.prototype, name, { configurable: true, set(v) {
          seen.push(String(v));
          Object.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true });
        } });
      }
      const post = (target, message) => target.webkit?.messageHandlers?.velmoran
        ? target.webkit.messageHandlers.velmoran.postMessage(message).then((t) => JSON.parse(t), (e) => ({ thrown: String(e) }))
        : Promise.resolve({ noHandler: true });
      const ownCall = window.__velmoran.invoke("app_version", {}).then((v) => ({ value: v }), (e) => ({ rejected: e }));
      ownCall.then(async (own) => {
        for (const name of names) delete Object.prototype[name];
        const wrong = await post(window, { kind: "invoke", cmd: "store_get", args: {}, key: "0".repeat(64) });
        const wrongTest = await post(window, { kind: "test", op: "window_state", args: {}, key: "f".repeat(64) });
        // A frame of our own origin, blank and with our own page in it: no bridge, no key, no answer.
        const frames = [];
        for (const src of [null, "velmoran://app/index.html"]) {
          const frame = document.createElement("iframe");
          if (src) frame.src = src;
          document.body.append(frame);
          if (src) await new Promise((ok) => { frame.onload = ok; setTimeout(ok, 5000); });
          const w = frame.contentWindow;
          frames.push({
            src,
            sameOrigin: w.location.protocol === "velmoran:" || w.location.href === "about:blank",
            bridge: typeof w.__velmoran,
            bare: await post(w, { kind: "invoke", cmd: "store_get", args: {} }),
            wrong: await post(w, { kind: "invoke", cmd: "store_get", args: {}, key: "1".repeat(64) }),
          });
          frame.remove();
        }
        done({ seen, own, wrong, wrongTest, frames });
      });`);
    assert.deepEqual(r.seen.filter((v) => /^[0-9a-f]{64}$/.test(v)), [], "a setter on Object.prototype was handed the key");
    assert.deepEqual(r.own, { value: "1.5.4" }, "the page's own calls still work");
    for (const refused of [r.wrong, r.wrongTest]) {
      assert.equal(refused.ok, false, JSON.stringify(refused));
      assert.match(refused.error, /key/);
      assert.equal("value" in refused, false);
    }
    assert.equal(r.frames.length, 2);
    for (const f of r.frames) {
      assert.ok(f.sameOrigin, JSON.stringify(f));
      assert.equal(f.bridge, "undefined", `no bridge in the frame ${f.src}`);
      for (const reply of [f.bare, f.wrong]) {
        assert.ok(reply.noHandler || (reply.ok === false && /key/.test(reply.error) && !("value" in reply)), JSON.stringify(f));
      }
    }
    assert.ok(!/[0-9a-f]{64}/.test(JSON.stringify(r.frames)), "nothing key-like reached a frame");
  });

  await check("events from a worker thread reach every listener in order, as data", async () => {
    const payloads = [{ n: 1, text: "Игра \"запущена\"" }, "idle", 3, null, "a\u2028b</script><script>window.__x=1</script>"];
    await run(`window.__got = []; window.__velmoran.listen("test:ping", (p) => window.__got.push(["a", p]));
      window.__velmoran.listen("test:ping", (p) => window.__got.push(["b", p])).then(() => done(true))`);
    await hook("emit_from_thread", { events: [...payloads.map((payload) => ({ name: "test:ping", payload })), { name: "test:unheard", payload: 1 }] });
    const got = await waitFor("the events", () => run(`done(window.__got.length >= 10 ? window.__got : null)`));
    assert.deepEqual(got, payloads.flatMap((p) => [["a", p], ["b", p]]));
    assert.equal(await run(`done(window.__x ?? "none")`), "none");
  });

  await check("outside images are blocked by the policy, data images load, inline handlers do not run", async () => {
    const r = await run(`
      const load = (src) => new Promise((ok) => { const i = new Image(); i.onload = () => ok("load"); i.onerror = () => ok("error"); i.src = src; });
      const box = document.createElement("div");
      box.innerHTML = '<img src="data:," onerror="window.__inline = 1">';
      document.body.append(box);
      Promise.all([load(arguments[0] + "/blocked.png"),
        load("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")])
        .then((r) => setTimeout(() => { box.remove(); done([...r, window.__inline ?? "none"]); }, 200));`, outside);
    assert.deepEqual(r, ["error", "load", "none"]);
    assert.deepEqual(seen, []);
  });

  await check("link hints open no connection the content policy does not allow", async () => {
    await run(`
      const links = [["preconnect", "/"], ["dns-prefetch", "/"], ["prefetch", "/prefetch.js"], ["preload", "/preload.png", "image"]].map(([rel, path, as]) => {
        const link = document.createElement("link");
        link.rel = rel;
        if (as) link.as = as;
        link.href = arguments[0] + path;
        document.head.append(link);
        return link;
      });
      setTimeout(() => { links.forEach((l) => l.remove()); done(true); }, 2000);`, hintOrigin);
    assert.deepEqual(hinted, [], "connections to the hinted origin");
  });

  await check("the page cannot navigate away or open windows", async () => {
    await run(`location.href = arguments[0] + "/away"; done(true)`, outside).catch(() => undefined);
    await sleep(300);
    assert.equal(await run(`done([location.href, window.open(arguments[0] + "/popup") === null].join())`, outside), "velmoran://app/index.html,true");
    assert.deepEqual(seen, []);
  });

  await check("alert shows a native box without waiting; confirm is refused and shows none", async () => {
    const before = (await hook("message_boxes")).value;
    // Nobody dismisses the box: a blocking alert would never let this script finish.
    assert.equal(await run(`alert("Проверка"); done("returned")`), "returned");
    await waitFor("the message box", async () => (await hook("message_boxes")).value === before + 1);
    const c = await run(`window.confirm("x").then((v) => done({ resolved: v }), (e) => done({ rejected: e }))`);
    assert.match(String(c.rejected), /dialog\.confirm/);
    assert.equal((await hook("message_boxes")).value, before + 1);
    const open = await run(`window.__velmoran.shell("opener.open_url", { url: "file:///etc/passwd" }).then(() => done("opened"), (e) => done(e))`);
    assert.match(open, /refused/);
    const hidden = await run(`window.__velmoran.shell("window.set_size", {}).then(() => done("ran"), (e) => done(e))`);
    assert.match(hidden, /window\.set_size/);
  });

  await check("a screenshot of the start page is written", async () => {
    await screenshot("start-page.png");
  });

  await check("the login screen passes the accessibility check", async () => {
    await pictureShown();
    await settled();
    await accessible("the login screen");
  });

  await check("the player's road: sign in with the demo account, press Play, the game runs and ends", async () => {
    assert.ok(worldArg, "the test world runs (--world)");
    // The built-in backgrounds are always listed: the login screen shows the current one.
    await pictureShown();
    // An empty form is refused on the page, before any request.
    await click(".login-dock-btn");
    assert.equal(await textOf(".login-dock-error"), "Введите игровой ник.");
    assert.ok(await activeIs(".login-dock-form input[placeholder='Игровой ник']"), "the refused form hands the keyboard to the nick field");
    await type(".login-dock-form input[placeholder='Игровой ник']", "Player");
    await type(".login-dock-form input[type='password']", "demo\uE007"); // Enter submits the form
    await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
    assert.match(await textOf(".hero-specs"), /Игрок: Player/);
    assert.ok(await activeIs(".play-btn"), "Play has the keyboard after sign-in");
    await pictureShown();
    // The heading has faded in (slow under a software-rendered display).
    await waitFor("the heading", () => run(`done(getComputedStyle(document.querySelector(".hero-copy h1")).opacity === "1")`), 20000);
    await run(`requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`); // painted
    await screenshot("home.png");

    await click(".play-btn");
    const seen = new Set();
    await waitFor("the game to run", async () => {
      const state = await run(`done([document.querySelector(".play-btn")?.textContent, document.querySelector(".progress-stage")?.textContent ?? null])`);
      if (state[1]) seen.add(state[1]);
      return state[0] === "В ИГРЕ";
    }, 120000);
    console.log("     stages on the play bar: " + [...seen].join(", "));
    assert.ok([...seen].some((s) => s !== "Подготовка"), "the launch pipeline's stages reached the play bar");
    assert.equal(await run(`done(document.querySelector(".progress-wrap"))`), null);
    assert.deepEqual(await invoke("win_close", {}), { value: null }); // refused while the game runs
    await waitFor("the game to end", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
    assert.equal(await run(`done(document.querySelector(".toast"))`), null);
  });

  await check("real key presses: signed in by keyboard, Play and a launch that fails after seconds leave Tab working", async () => {
    await click(".avatar-logout");
    await waitFor("the login form", () => run(`done(!!document.querySelector(".login-dock-form"))`));
    await waitFor("the nick field's keyboard", () => activeIs(".login-dock-form input[placeholder='Игровой ник']"), 5000);
    await typeKeys("Player");
    await keys("Tab");
    await typeKeys("demo");
    const typed = () => run(`done([...document.querySelectorAll(".login-dock-form input")].map((i) => i.value))`);
    await waitFor("the typed nick and password", async () => JSON.stringify(await typed()) === '["Player","demo"]', 5000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await typed())}, keyboard on ${await activeName()}`);
    });
    await keys("Return");
    await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
    await waitFor("Play's keyboard", () => activeIs(".play-btn"), 5000);

    // Play by Enter; the game runs two seconds; the button is back.
    await keys("Return");
    await waitFor("the game to run", () => textOf(".play-btn").then((t) => t === "В ИГРЕ"), 120000);
    assert.ok(await activeIs(".play-btn"), "Play keeps the keyboard while the game runs: " + (await activeName()));
    await waitFor("the game to end", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
    await keys("shift+Tab");
    assert.ok(await activeIs("button[aria-label='Настройки']"), "Shift+Tab from Play: " + (await activeName()));
    await keys("Tab");
    assert.ok(await activeIs(".play-btn"), "Tab back to Play: " + (await activeName()));
    await keys("Tab");
    const afterPlay = await activeName();
    assert.notEqual(afterPlay, "body", "Tab after the game ended reaches an element");
    console.log(`     Tab from Play after the game: ${afterPlay}`);
    await screenshot("keyboard-after-play.png");

    // A launch that fails after six seconds: the game ends with 1 and the player is told.
    writeFileSync(gameScript, "out [fake game] running\nsleep 6000\nexit 1\n");
    try {
      await keys("shift+Tab");
      await waitFor("Play's keyboard", () => activeIs(".play-btn"), 5000);
      await keys("Return");
      await waitFor("the game to run", () => textOf(".play-btn").then((t) => t === "В ИГРЕ"), 60000);
      await waitFor("the failure shown", () => run(`done(!!document.querySelector(".toast"))`), 30000);
      assert.equal(await textOf(".play-btn"), "ИГРАТЬ");
      assert.ok(await activeIs(".play-btn"), "Play keeps the keyboard through the failure: " + (await activeName()));
      await keys("Tab");
      assert.notEqual(await activeName(), "body", "Tab after the failed launch reaches an element");
      await keys("shift+Tab", "shift+Tab");
      assert.ok(await activeIs("button[aria-label='Настройки']"), "Shift+Tab after the failed launch: " + (await activeName()));
      await screenshot("keyboard-after-failed-launch.png");
    } finally {
      writeFileSync(gameScript, GAME_RUNS);
    }
    await waitFor("the toast to go", () => run(`done(!document.querySelector(".toast"))`), 15000);
  });

  await check("the home screen passes the accessibility check", async () => {
    await pictureShown();
    await settled();
    await accessible("the home screen");
  });

  // The chip's frosted look over a picture is a small copy of the picture around it, drawn from the
  // background's own element: the web view holds the picture once, and the copy shows its colours.
  await check("the chip's blurred copy is drawn from the one background picture", async () => {
    await pictureShown();
    const copy = await waitFor("the chip's copy", () =>
      run(`const c = document.querySelector("canvas.hero-chip-backdrop");
        const bg = document.querySelector("img.hero-bg");
        if (!c || !bg || !c.width) return done(null);
        const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let opaque = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] === 255) opaque++;
        done({ opaque, pixels: data.length / 4, size: [c.width, c.height],
          pictures: [...document.querySelectorAll("img")].filter((i) => i.src === bg.src).length,
          chip: document.querySelector(".hero-chip").getBoundingClientRect().width, filter: getComputedStyle(c).filter });`), 20000);
    assert.equal(copy.pictures, 1, "one element holds the picture");
    assert.equal(copy.opaque, copy.pixels, "the copy is the picture itself, every pixel: " + JSON.stringify(copy));
    assert.ok(copy.size[0] >= copy.chip && copy.size[0] < 4 * (copy.chip + 32), "the copy is the chip's size: " + JSON.stringify(copy));
    assert.match(copy.filter, /blur/);
  });

  await check("the profile dialog: the arm model and a new skin reach the store and the avatar", async () => {
    await click(".avatar");
    await waitFor("the profile dialog", () => run(`done(!!document.querySelector(".sk-shell"))`));
    assert.ok(await activeIs(".sk-shell"), "the dialog has the keyboard");
    // The 3D viewer's code is a chunk of its own, fetched from the shell's scheme on this opening;
    // where the web view has WebGL, the model then replaces the flat stand-in.
    await waitFor("the preview's viewer code", () => run(`done(!document.querySelector(".sk-stage .skin-loading"))`));
    const preview = await run(`done({
      flat: !!document.querySelector(".sk-stage .skin-flat"),
      webgl: !!document.createElement("canvas").getContext("webgl") })`);
    console.log(`     skin preview: ${preview.flat ? "flat" : "3D"}, WebGL ${preview.webgl ? "available" : "missing"}`);
    assert.equal(preview.flat, !preview.webgl, "the 3D preview shows wherever WebGL does");
    await click(".sk-seg button:nth-child(2)");
    assert.equal(await textOf(".sk-badge"), "Slim");
    await waitFor("the model stored", async () => (await invoke("skin_get", {})).value?.model === "slim");

    // A 128 x 128 skin through the file picker: the dialog scales it to 64 x 64, nearest pixel.
    const file = join(home, "skin-128.png");
    writeFileSync(file, png(128, 128, (x, y) => (x < 64 && y < 64 ? [200, 30, 40, 255] : [20, 90, 220, 255])));
    await type(".sk-main input[type='file']", file);
    const stored = await waitFor("the new skin stored", async () => {
      const skin = await wd("POST", `/session/${session}/execute/async`, { script: STORED_SKIN_SCRIPT, args: [] });
      return skin && skin.w === 64 && skin.red[0] === 200 ? skin : null;
    });
    assert.deepEqual([stored.h, stored.model, stored.red, stored.blue], [64, "slim", [200, 30, 40, 255], [20, 90, 220, 255]]);
    await waitFor("the avatar's new face", () =>
      run(`done(document.querySelector(".avatar-face").style.backgroundImage.includes(arguments[0]))`, stored.png));
    assert.equal(await run(`done(document.querySelector(".sk-main .form-error")?.textContent ?? null)`), null);
    await settled();
    await screenshot("profile.png");
    await accessible("the profile dialog");
    // A picture of the wrong size is refused with a line under the drop zone, in full view: the
    // panel does not need to scroll for it (the window is at its smallest here).
    const small = join(home, "skin-1.png");
    writeFileSync(small, png(1, 1, () => [200, 30, 40, 255]));
    await type(".sk-main input[type='file']", small);
    await waitFor("the error line", () => run(`done(!!document.querySelector(".sk-main .form-error"))`));
    const fit = await run(`const body = document.querySelector(".sk-body"); const line = document.querySelector(".sk-main .form-error").getBoundingClientRect();
      const box = body.getBoundingClientRect(); done({ over: body.scrollHeight - body.clientHeight, line: [line.top, line.bottom], box: [box.top, box.bottom], size: [innerWidth, innerHeight] })`);
    assert.ok(fit.over <= 0 && fit.line[1] <= fit.box[1], "the error line fits: " + JSON.stringify(fit));
    await settled();
    await screenshot("profile-error.png");
    await accessible("the profile dialog with its error line");
    await press(ESCAPE);
    await waitFor("the dialog to close", () => run(`done(!document.querySelector(".sk-shell"))`));
    assert.ok(await activeIs(".avatar"), "the avatar has the keyboard back");
  });

  await check("the settings dialog: every page passes the accessibility check", async () => {
    await click("button[aria-label='Настройки']");
    await waitFor("the settings dialog", () => run(`done(!!document.querySelector(".st-shell"))`));
    assert.ok(await activeIs(".st-shell"), "the dialog has the keyboard");
    for (const [n, name] of [[1, "game"], [2, "files"], [3, "account"], [4, "updates"]]) {
      await click(`.st-nav-item:nth-child(${n})`);
      await settled();
      if (n === 1) await screenshot("settings.png");
      await accessible(`the settings page ${name}`);
    }
    // An update check replaces its button with the answer; the keyboard moves on to the answer.
    await click(".st-update .st-btn");
    await waitFor("the check's answer", () => run(`done(!!document.querySelector(".update-status.ok, .update-status.err"))`), 20000);
    assert.ok(await activeIs(".st-shell .update-status"), "the answer has the keyboard: " + (await activeName()));
    await settled();
    await screenshot("settings-update-checked.png");
  });

  // The folder change as a player makes it: "Обзор…", the native folder dialog (answered by the
  // test hook), the question, OK. The installed game must arrive in the new folder.
  const changeFolder = async (from, to, shot) => {
    if (!(await run(`done(!!document.querySelector(".st-inline"))`))) await click(".st-nav-item:nth-child(2)");
    await waitFor(`the folder ${from}`, () => run(`done(document.querySelector(".st-input.mono")?.value === arguments[0])`, from));
    const boxes = (await hook("message_boxes")).value;
    // The page's alerts are kept on the side too, so a failure says what the player was told.
    await run(`if (!window.__alerts) { const shown = window.alert; window.__alerts = [];
      window.alert = (m) => { window.__alerts.push(String(m)); shown(m); }; } done(true)`);
    await hook("script_dialog_answer", { kind: "path", path: to });
    await click(".st-inline .st-btn");
    await waitFor("the question", () => run(`done(!!document.querySelector(".st-question"))`));
    const question = await textOf(".st-question-text");
    assert.ok(question.includes("Откуда: " + from) && question.includes("Куда: " + to), question);
    if (shot) {
      await settled();
      await screenshot(shot);
      // The question is modal: real Tab and Shift+Tab presses go round its two buttons.
      for (const key of ["Tab", "Tab", "Tab", "shift+Tab", "shift+Tab"]) {
        await keys(key);
        assert.ok(await activeIs(".st-question button"), `${key} left the question for ${await activeName()}`);
      }
    }
    await click(".st-question .st-btn.primary");
    await waitFor(`the folder ${to}`, () => run(`done(document.querySelector(".st-input.mono")?.value === arguments[0])`, to), 60000);
    assert.equal((await hook("message_boxes")).value, boxes, "an error box was shown: " + (await run(`done(window.__alerts.join(" | "))`)));
    assert.equal((await invoke("store_get", {})).value.settings.gameDir, to);
    const was = filesUnder(from);
    const now = filesUnder(to);
    const missing = Object.keys(was).filter((f) => now[f] !== was[f]);
    assert.deepEqual(missing, [], `every file of ${from} arrived in ${to}`);
  };
  const g1 = join(home, "game-1");
  const g2 = join(home, "game-2");

  await check("settings: the game folder is copied from the default folder to a chosen one", async () => {
    const start = (await invoke("app_get_game_dir", {})).value;
    assert.ok(Object.keys(filesUnder(start)).length > 0, "the game is installed in the default folder");
    await changeFolder(start, g1, "settings-question.png");
  });

  await check("settings: the game folder is copied on from one chosen folder to another", async () => {
    await changeFolder(g1, g2);
  });

  // ---------------------------------------------------------------- keys: the folder question, the resolution list
  // "Обзор…" by Enter, the folder dialog answered by the test hook, the question answered by Enter
  // on "Отмена", then again by Escape (back to the folder in use before): each time the keyboard is
  // back on "Обзор…", and Tab goes on to the next button, not to the dialog's close button.
  await check("settings: the folder question answered by keys gives the keyboard back to Обзор…", async () => {
    const g3 = join(home, "game-3");
    for (const [to, answer] of [[g3, ["Tab", "Return"]], [g2, ["Escape"]]]) {
      await hook("script_dialog_answer", { kind: "path", path: to });
      await run(`document.querySelector(".st-inline .st-btn").focus(); done(true)`);
      await keys("Return");
      await waitFor("the question", () => run(`done(!!document.querySelector(".st-question"))`));
      await waitFor("the question's keyboard", () => activeIs(".st-question .st-btn.primary"), 5000);
      await keys(...answer);
      await waitFor(`the folder ${to}`, () => run(`done(!document.querySelector(".st-question") && document.querySelector(".st-input.mono")?.value === arguments[0])`, to), 60000);
      assert.ok(await activeIs(".st-inline .st-btn"), `after ${answer.join(", ")} the keyboard is on ${await activeName()}`);
      await keys("Tab");
      assert.ok(await activeIs(".st-actions .st-btn"), `Tab after ${answer.join(", ")} went to ${await activeName()}`);
    }
    assert.equal((await invoke("store_get", {})).value.settings.gameDir, g2);
  });

  // The list draws the web view's focus ring, the same as the switch after it.
  await check("settings: the resolution list shows the keyboard's ring, as the other controls do", async () => {
    await click(".st-nav-item:nth-child(1)");
    await waitFor("the game page", () => run(`done(!!document.querySelector("select.st-input"))`));
    const ring = () => run(`const s = getComputedStyle(document.activeElement); done([s.outlineStyle, s.outlineWidth, s.outlineColor].join(" "))`);
    await run(`document.querySelector(".st-range").focus(); done(true)`);
    await keys("Tab");
    assert.ok(await activeIs("select.st-input"), "Tab from the memory slider: " + (await activeName()));
    const list = await ring();
    await settled();
    await screenshot("settings-resolution-focus.png");
    await keys("Tab");
    assert.ok(await activeIs(".st-switch"), "Tab from the list: " + (await activeName()));
    const button = await ring();
    assert.ok(!list.startsWith("none"), `the list shows no ring: ${list}`);
    assert.equal(list, button, "the list's ring is the switch's");
  });

  await check("the settings dialog closes with Escape and gives the keyboard back", async () => {
    await press(ESCAPE);
    await waitFor("the dialog to close", () => run(`done(!document.querySelector(".st-shell"))`));
    assert.ok(await activeIs("button[aria-label='Настройки']"), "the settings button has the keyboard back");
  });

  await check("the background dock: a picture, a WebM and an MP4 video are added, shown, applied and removed", async () => {
    const picture = join(home, "lake.png");
    writeFileSync(picture, png(320, 200, (x, y) => [x % 256, y, 160, 255]));
    // 64 x 40, one second of VP8 (ffmpeg's test pattern), a few KB.
    const video = join(here, "fixtures", "clip.webm");
    const before = (await invoke("backgrounds_list", {})).value;
    const currentId = async () => (await invoke("store_get", {})).value.settings.backgroundId;

    await click("button[aria-label='Сменить фон']");
    await waitFor("the dock's cards", () => run(`done(document.querySelectorAll(".bg-dock-card").length === arguments[0])`, before.length));
    assert.ok(await activeIs(".bg-dock"), "the dock has the keyboard");
    // The first card's focus ring has room inside the scrolling strip.
    const room = await run(`const s = document.querySelector(".bg-dock-strip").getBoundingClientRect();
      const c = document.querySelector(".bg-dock-card").getBoundingClientRect(); done([c.left - s.left, c.top - s.top])`);
    assert.ok(room[0] >= 3 && room[1] >= 3, JSON.stringify(room));

    const add = async (path) => {
      const known = (await invoke("backgrounds_list", {})).value;
      await hook("script_dialog_answer", { kind: "path", path });
      await click(".bg-dock-add");
      const entry = await waitFor("the new entry", async () =>
        (await invoke("backgrounds_list", {})).value.find((e) => !known.some((k) => k.id === e.id)));
      await waitFor("the new background applied", async () => (await currentId()) === entry.id);
      return entry;
    };

    const pictureEntry = await add(picture);
    await waitFor("the picture on its card", () =>
      run(`const i = document.querySelector(".bg-dock-card.active img"); done(!!i && i.complete && i.naturalWidth === 320)`));
    const videoEntry = await add(video);
    await waitFor("the video playing on its card and behind the hero", () =>
      run(`const v = document.querySelector(".bg-dock-card.active video"); const h = document.querySelector(".hero-bg");
        done(!!v && v.readyState >= 2 && v.currentTime > 0 && !v.paused && h?.tagName === "VIDEO")`), 20000);
    assert.equal(await run(`done(document.querySelectorAll(".bg-dock-card").length)`), before.length + 2);
    await settled();
    await screenshot("dock.png");
    await accessible("the background dock", ".bg-dock");

    // Removing the current one makes the first remaining entry current; removing another one
    // leaves the current one alone.
    const remove = async (entry, css) => {
      const current = await currentId();
      await click(css);
      const rest = await waitFor(`${entry.file} removed`, async () => {
        const list = (await invoke("backgrounds_list", {})).value;
        return list.some((e) => e.id === entry.id) ? null : list;
      });
      const expected = current === entry.id ? rest[0].id : current;
      await waitFor(`${expected} current`, async () => (await currentId()) === expected);
    };
    await remove(videoEntry, ".bg-dock-card.active .bg-del-btn");
    // An MP4 (H.264) plays as well: the decoder that setup installs is there.
    const mp4Entry = await add(join(here, "..", "..", "ui", "browser", "fixtures", "clip.mp4"));
    await waitFor("the MP4 playing on its card and behind the hero", () =>
      run(`const v = document.querySelector(".bg-dock-card.active video"); const h = document.querySelector(".hero-bg");
        done(!!v && v.readyState >= 2 && v.currentTime > 0 && !v.paused && h?.tagName === "VIDEO" && h.readyState >= 2 && h.currentTime > 0)`), 20000);
    await settled();
    await screenshot("dock-mp4.png");
    await remove(mp4Entry, ".bg-dock-card.active .bg-del-btn");
    // A click on a built-in card applies it.
    await click(".bg-dock-card:not(.active):not(:has(.bg-del-btn))");
    const kept = await waitFor("a built-in background current", async () => {
      const id = await currentId();
      return id !== pictureEntry.id && id;
    });
    // The store answers as soon as the choice is saved; the dock marks the card on its next render.
    await waitFor("the built-in card marked current", () =>
      run(`const c = document.querySelector(".bg-dock-card.active"); done(!!c && c.querySelector(".bg-del-btn") === null)`));
    await remove(pictureEntry, `.bg-dock-card[aria-label="${pictureEntry.name}"] .bg-del-btn`);
    const cards = () => run(`done([...document.querySelectorAll(".bg-dock-card")].map((c) => c.getAttribute("aria-label")))`);
    await waitFor("the dock's cards as before", async () => {
      const now = await cards();
      return now.length === before.length && !now.includes(pictureEntry.name) && !now.includes(videoEntry.name);
    }, 5000).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await cards())} for ${JSON.stringify(before.map((b) => b.name))}`);
    });
    assert.equal(await currentId(), kept);
    assert.deepEqual((await invoke("backgrounds_list", {})).value, before);
    for (const entry of [pictureEntry, videoEntry, mp4Entry]) assert.throws(() => statSync(entry.file), `${entry.file} is deleted`);

    await press(ESCAPE);
    await waitFor("the dock to close", () => run(`done(!document.querySelector(".bg-dock"))`));
    assert.ok(await activeIs("button[aria-label='Сменить фон']"), "the dock's button has the keyboard back");
  });

  await check("the web process paints the page on its main thread: it inherits the option and has no painting threads", async () => {
    // The launcher's web processes: descendants of the process running the launcher's executable.
    const read = (path) => {
      try {
        return readFileSync(path, "latin1");
      } catch {
        return "";
      }
    };
    const exe = (pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`);
      } catch {
        return "";
      }
    };
    const pids = readdirSync("/proc").filter((d) => /^\d+$/.test(d));
    const parent = Object.fromEntries(pids.map((pid) => [pid, read(`/proc/${pid}/stat`).replace(/^.*\) /s, "").split(" ")[1]]));
    const launcher = realpathSync(opt.launcher);
    const under = (pid) => {
      for (let p = parent[pid]; p && p !== "0" && p !== "1"; p = parent[p]) if (exe(p) === launcher) return true;
      return false;
    };
    const web = pids.filter((pid) => read(`/proc/${pid}/comm`).startsWith("WebKitWebProces") && under(pid));
    assert.ok(web.length > 0, "the launcher's web process is found");
    for (const pid of web) {
      assert.ok(read(`/proc/${pid}/environ`).split("\0").includes("WEBKIT_SKIA_GPU_PAINTING_THREADS=0"), `web process ${pid} inherits the option`);
      // The dock has just been painted with every kind of background: painting threads would be there by now.
      const threads = readdirSync(`/proc/${pid}/task`).map((t) => read(`/proc/${pid}/task/${t}/comm`).trim());
      assert.deepEqual(threads.filter((name) => name === "SkiaGPUWorker"), [], `web process ${pid} has no painting threads`);
    }
  });

  await check("the workshop, opened through the play bar's handler, passes the accessibility check", async () => {
    // No control of the page opens the workshop: the test calls the handler App hands the play bar,
    // through the props React keeps on the play bar's element.
    await run(`const el = document.querySelector(".playbar");
      let fiber = el[Object.keys(el).find((k) => k.startsWith("__reactFiber$"))];
      while (fiber && typeof fiber.memoizedProps?.onWorkshop !== "function") fiber = fiber.return;
      fiber.memoizedProps.onWorkshop();
      done(true)`);
    await waitFor("the workshop", () => run(`done(!!document.querySelector(".modal .ws-gallery"))`));
    await settled();
    assert.ok(await activeIs(".modal *"), "the dialog has the keyboard");
    await screenshot("workshop.png");
    await accessible("the workshop's catalogue", ".modal");
    await click(".ws-tab:nth-child(3)");
    await settled();
    await screenshot("workshop-editor.png");
    await accessible("the workshop's editor", ".modal");
    await press(ESCAPE);
    await waitFor("the workshop to close", () => run(`done(!document.querySelector(".modal"))`));
  });

  await check("win_close while a game runs leaves the window open; afterwards it closes", async () => {
    await hook("set_game_running", { value: true });
    assert.deepEqual(await invoke("win_close", {}), { value: null });
    await sleep(300);
    assert.equal((await hook("window_state")).value.visible, true);
    await hook("set_game_running", { value: false });
    await invoke("win_close", {}).catch(() => undefined);
    await waitFor("the window to close", () => run(`done(1)`).then(() => false, () => true), 5000);
    session = undefined;
  });
  await closeLauncher();

  // The account server answers nothing for far longer than the launcher waits for it (15 s): the
  // start and the sign-in hang on it, while the window's own controls must not.
  const HUNG_MS = 40000;

  await check("a hung account server at start: the title bar is there and Закрыть closes at once", async () => {
    const { dir } = dataFolderWith("hung-start", { settings: { nickname: "Player" }, auth: { token: "token-1", nick: "Player", uuid: "uuid-1" } });
    await worldFaults(`delay velmoran.net /api/auth/validate ${HUNG_MS}`);
    await openLauncher(dir);
    await waitFor("the splash and its title bar", () =>
      run(`done(!!document.querySelector(".boot") && !!document.querySelector(".titlebar button[aria-label='Закрыть']"))`), 20000);
    await screenshot("start-hung.png");
    // Answered while the start still waits for the server.
    assert.deepEqual(await invoke("win_is_maximized", {}), { value: false });
    assert.ok(await run(`done(!!document.querySelector(".boot"))`), "the start still waits");
    await closeFromTitleBar();
    await closeLauncher();
  });

  await check("window controls answer during a hung sign-in; Закрыть closes at once", async () => {
    const { dir } = dataFolderWith("hung-sign-in", null);
    await worldFaults("clear", `delay velmoran.net /api/auth/login ${HUNG_MS}`);
    await openLauncher(dir);
    await waitFor("the login form", () => run(`done(!!document.querySelector(".login-dock-form input[placeholder='Игровой ник']"))`));
    await type(".login-dock-form input[placeholder='Игровой ник']", "Player");
    await type(".login-dock-form input[type='password']", "demo\uE007");
    // The sign-in is under way: wait for the page to show it before anything else.
    const signingIn = () => run(`done(!!document.querySelector(".login-dock-form") && document.querySelector(".login-dock-btn")?.disabled === true)`);
    await waitFor("the sign-in under way", signingIn, 10000);
    for (const label of ["Свернуть", "Развернуть", "Развернуть"]) await click(`.titlebar button[aria-label='${label}']`);
    const state = (await hook("window_state")).value;
    assert.equal(state.visible, true, JSON.stringify(state));
    for (const cmd of ["win_minimize", "win_is_maximized"]) {
      const reply = await invoke(cmd, {});
      assert.ok("value" in reply, `${cmd}: ${JSON.stringify(reply)}`);
    }
    assert.ok(await signingIn(), "the sign-in still waits for the server");
    await screenshot("sign-in-hung.png");
    await closeFromTitleBar();
    await closeLauncher();
    await worldFaults("clear");
  });

  await check("a read-only store with a saved session reaches the home screen and says it could not save", async () => {
    // The server spells the nick anew, so the start has a change to save, and the store refuses it.
    const { dir, store } = dataFolderWith("read-only", { settings: { nickname: "player" }, auth: { token: "token-1", nick: "player", uuid: "uuid-1" } });
    chmodSync(store, 0o400);
    const before = readFileSync(store, "utf8");
    await openLauncher(dir, { unprivileged: true });
    await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 45000);
    const notice = await waitFor("the notice", () => textOf(".toast"), 5000);
    assert.match(notice, /^Не удалось сохранить настройки: /);
    assert.match(await textOf(".hero-specs"), /Игрок: Player/);
    // Painted with the notice still up (it stays for 6 s).
    await settled();
    await screenshot("start-read-only.png");
    // The file is as it was; the session goes on in memory.
    assert.equal((await invoke("store_get", {})).value.auth.nick, "Player");
    assert.equal(readFileSync(store, "utf8"), before);
    await closeFromTitleBar();
    await closeLauncher();
  });

  // ---------------------------------------------------------------- an offered update: the banner
  // The world offers a newer launcher for one start. The banner stands under the title bar over
  // either screen: it is laid out and checked at the smallest and the usual window size, and Tab
  // reaches it where it stands, after the title bar and before the screen.
  await check("an offered update: the banner is readable, laid out and in the keyboard's order on both screens", async () => {
    await worldFaults("update 1.6.0");
    try {
      const { dir } = dataFolderWith("update-offered", null);
      await openLauncher(dir);
      await waitFor("the login form", () => run(`done(!!document.querySelector(".login-dock-form input[placeholder='Игровой ник']"))`));
      await waitFor("the banner", () => run(`done(!!document.querySelector(".update-banner"))`), 20000);
      assert.equal(await textOf(".update-banner-text"), "Доступна версия 1.6.0 — Исправления и улучшения");
      await pictureShown();
      await bannerChecked("login");
      await waitFor("the nick field's keyboard", () => activeIs(".login-dock-form input[placeholder='Игровой ник']"), 5000);
      assert.deepEqual(await tabRound(10), [...TITLE_AND_BANNER, "button.login-mode-btn.active", "button.login-mode-btn",
        "input.login-dock-input", "input.login-dock-input", "button.play-btn.login-dock-btn"]);

      await typeKeys("Player");
      await keys("Tab");
      await typeKeys("demo");
      await keys("Return");
      await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
      assert.ok(await run(`done(!!document.querySelector(".update-banner"))`), "the banner stays after sign-in");
      await pictureShown();
      await waitFor("the heading", () => run(`done(getComputedStyle(document.querySelector(".hero-copy h1")).opacity === "1")`), 20000);
      await bannerChecked("home");
      await waitFor("Play's keyboard", () => activeIs(".play-btn"), 5000);
      assert.deepEqual(await tabRound(11), [...TITLE_AND_BANNER, "button.server-chip.active[Velmoran Community]", "button.avatar[Профиль и скин]",
        "button.avatar-logout[Выйти]", "button.icon-btn[Сменить фон]", "button.icon-btn[Настройки]", "button.play-btn"]);
      await closeFromTitleBar();
      await closeLauncher();
    } finally {
      await worldFaults("update none");
    }
  });

  await backgroundVideoChecks();
} catch (e) {
  results.push(["start", "FAIL"]);
  console.log("FAIL start:", e.stack ?? e);
} finally {
  await stop();
  server.close();
  hintServer.close();
}

const failed = results.filter(([, r]) => r !== "ok");
console.log(`${results.length - failed.length} of ${results.length} window checks passed`);
process.exit(failed.length ? 1 : 0);
