// The web process's peak memory with the largest pictures the launcher takes (see run).
//   node picture_memory.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --world <velmoran-world>
//                           --pictures <bench_picture_files>
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { setTimeout as sleep } from "node:timers/promises";
import { options, tearDown, waitFor } from "../../tests/e2e/harness.mjs";
import { be32, chunk, pixelAt } from "../../tests/e2e/png_chunks.mjs";

const opt = options;
// Each picture is shown this long, and an animation shown as the background until it has played
// through; the peak is taken over that time.
const HOLD_MS = 30000;
// Every animation here plays once and ends on a frame of this colour, which no other frame has.
const LAST = [255, 0, 255];

// ---------------------------------------------------------------- pictures
// Rows of a frame, a pattern of its own for each: the decoder keeps a whole canvas for every frame
// whatever it holds, and thousands of frames stay within the 50 MiB a background file may have.
const rows = (w, h, seed) => {
  const row = Buffer.alloc(1 + 4 * w);
  for (let i = 1; i < row.length; i++) row[i] = (seed * 37 + i) & 255;
  return deflateSync(Buffer.concat(Array.from({ length: h }, () => row)), { level: 1 });
};
const head = (w, h) =>
  Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", Buffer.concat([be32(w), be32(h), Buffer.from([8, 6, 0, 0, 0])]))]);
const solid = (w, h, [r, g, b]) => {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b, 255]).flat())]);
  return deflateSync(Buffer.concat(Array.from({ length: h }, () => row)));
};
// Frames shown `delay` hundredths of a second each, played once; the last one is all LAST.
const fctl = (seq, w, h, delay) =>
  chunk("fcTL", Buffer.concat([be32(seq), be32(w), be32(h), be32(0), be32(0), Buffer.from([0, delay, 0, 100, 0, 0])]));
function apng(w, h, frames, { frame = { w, h }, delay = 10 } = {}) {
  const parts = [head(w, h), chunk("acTL", Buffer.concat([be32(frames), be32(1)])), fctl(0, w, h, delay), chunk("IDAT", rows(w, h, 0))];
  let seq = 1;
  for (let i = 1; i < frames; i++) {
    const last = i === frames - 1 && frame.w === w && frame.h === h;
    parts.push(fctl(seq++, frame.w, frame.h, delay),
      chunk("fdAT", Buffer.concat([be32(seq++), last ? solid(w, h, LAST) : rows(frame.w, frame.h, i)])));
  }
  return Buffer.concat([...parts, chunk("IEND")]);
}
const still = (w, h) => Buffer.concat([head(w, h), chunk("IDAT", rows(w, h, 0)), chunk("IEND")]);

// ---------------------------------------------------------------- the launcher
let world;
let worldOut = "";
let worldArg;

async function startWorld() {
  world = spawn(opt.world, [], { stdio: ["pipe", "pipe", "inherit"] });
  world.stdout.on("data", (c) => (worldOut += c));
  await waitFor("the test world", () => /^hosts=.+$/m.test(worldOut), 20000);
  const field = (key) => worldOut.match(new RegExp(`^${key}=(.*)$`, "m"))[1];
  worldArg = `--world=${field("port")},${field("ca")},${field("hosts")}`;
}

const read = (path) => {
  try {
    return readFileSync(path, "latin1");
  } catch {
    return "";
  }
};
// The peak resident memory (VmHWM) of the web processes of the launcher this driver started, in MB.
function webPeakMb(driverPid) {
  const launcher = realpathSync(opt.launcher);
  const pids = readdirSync("/proc").filter((d) => /^\d+$/.test(d));
  const parent = Object.fromEntries(pids.map((pid) => [pid, read(`/proc/${pid}/stat`).replace(/^.*\) /s, "").split(" ")[1]]));
  const exe = (pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`);
    } catch {
      return "";
    }
  };
  const under = (pid) => {
    let launcherSeen = false;
    for (let p = parent[pid]; p && p !== "0" && p !== "1"; p = parent[p]) {
      if (exe(p) === launcher) launcherSeen = true;
      if (p === String(driverPid)) return launcherSeen;
    }
    return false;
  };
  let kb = 0;
  for (const pid of pids.filter((pid) => read(`/proc/${pid}/comm`).startsWith("WebKitWebProces") && under(pid))) {
    const m = read(`/proc/${pid}/status`).match(/VmHWM:\s+(\d+)/);
    if (m) kb = Math.max(kb, Number(m[1]));
  }
  return kb / 1024;
}

// One fresh launcher: signed in on the home screen, `show` run, then held for HOLD_MS; its peak.
async function peakWith(label, show) {
  const home = mkdtempSync(join(tmpdir(), "velmoran-picture-memory-"));
  const port = 5900 + (process.pid % 500);
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_CACHE_HOME: join(home, "cache") },
  });
  const wd = async (method, path, body) => {
    const res = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  let session;
  try {
    await waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false));
    session = (await wd("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", worldArg] } } },
    })).sessionId;
    const run = (body, ...args) => wd("POST", `/session/${session}/execute/async`, { script: `const done = arguments[arguments.length - 1]; ${body}`, args });
    const bridge = (kind, name, args = {}) =>
      run(`window.__velmoran[arguments[0]](arguments[1], arguments[2]).then((v) => done({ value: v }), (e) => done({ rejected: e }));`, kind, name, args);
    const page = {
      run,
      invoke: (cmd, args) => bridge("invoke", cmd, args),
      hook: (op, args) => bridge("test", op, args),
      click: async (css) => {
        const el = (await wd("POST", `/session/${session}/element`, { using: "css selector", value: css }))["element-6066-11e4-a52e-4f735466cecf"];
        await wd("POST", `/session/${session}/element/${el}/click`, {});
      },
      home,
    };
    await waitFor("the login screen", () => run(`done(!!document.querySelector(".login-dock-form"))`), 60000);
    await run(`window.__velmoran.invoke("auth_login", { nick: "Player", password: "demo" }).then(() => done(true))`);
    await run(`location.reload(); done(true)`);
    await waitFor("the home screen", () => run(`done(document.querySelector(".play-btn")?.textContent === "ИГРАТЬ")`), 60000);
    page.screenshot = async () => Buffer.from(await wd("GET", `/session/${session}/screenshot`), "base64");
    page.type = async (css, text) => {
      const el = (await wd("POST", `/session/${session}/element`, { using: "css selector", value: css }))["element-6066-11e4-a52e-4f735466cecf"];
      await wd("POST", `/session/${session}/element/${el}/value`, { text });
    };
    const shown = await show(page);
    const { note, playsMs } = typeof shown === "object" ? shown : { note: shown, playsMs: 0 };
    const t0 = Date.now();
    if (playsMs) {
      await playedThrough(page, 3 * playsMs + 60000);
      console.error(`${label}: played through in ${((Date.now() - t0) / 1000).toFixed(0)} s (${(playsMs / 1000).toFixed(0)} s as timed)`);
    }
    await sleep(Math.max(0, HOLD_MS - (Date.now() - t0)));
    const mb = webPeakMb(driver.pid);
    console.error(`${label}: web process peak ${mb.toFixed(0)} MB${note ? ` (${note})` : ""}`);
    return mb;
  } finally {
    if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
    if (driver.exitCode === null) driver.kill();
    await sleep(1000);
  }
}

// The background has played through when its last frame's colour fills the top of the hero: most of
// five points far apart (a particle may fly over one).
async function playedThrough(page, limitMs) {
  const [left, right, bottom] = await waitFor("the hero", () => page.run(
    `const r = document.querySelector(".hero")?.getBoundingClientRect(); done(r ? [r.left, r.right, r.bottom] : null)`), 60000);
  const points = [[0.3, 0.12], [0.5, 0.2], [0.7, 0.1], [0.85, 0.3], [0.6, 0.35]]
    .map(([fx, fy]) => [Math.round(left + fx * (right - left)), Math.round(fy * bottom)]);
  const isLast = ([r, g, b]) => Math.abs(r - LAST[0]) < 40 && Math.abs(g - LAST[1]) < 40 && Math.abs(b - LAST[2]) < 40;
  await waitFor("the last frame", async () => {
    const shot = await page.screenshot();
    return points.filter(([x, y]) => isLast(pixelAt(shot, x, y))).length >= 3;
  }, limitMs);
}

// A background through the dock's add button, as the player adds one: it is applied at once.
const addBackground = (bytes, name) => async (page) => {
  const file = join(page.home, name);
  writeFileSync(file, bytes);
  await page.hook("script_dialog_answer", { kind: "path", path: file });
  const reply = await page.invoke("backgrounds_add", {});
  if (!reply.value) return `refused: ${reply.rejected}`;
  await page.invoke("store_set_settings", { patch: { backgroundId: reply.value.id } });
  await page.run(`location.reload(); done(true)`);
  await waitFor("the hero's picture", () => page.run(`const i = document.querySelector(".hero-bg"); done(!!i && i.complete !== false)`), 60000);
  return "taken";
};
// An animated background, timed to play through.
const addAnimation = (bytes, name, playsMs) => async (page) => ({ note: await addBackground(bytes, name)(page), playsMs });
// A skin picked in the profile dialog: read, measured by the launcher, decoded by the page and
// redrawn at 64 pixels.
const pickSkin = (bytes) => async (page) => {
  const file = join(page.home, "skin.png");
  writeFileSync(file, bytes);
  await page.click(".avatar");
  await waitFor("the profile dialog", () => page.run(`done(!!document.querySelector(".sk-shell"))`), 60000);
  const before = (await page.invoke("skin_get", {})).value?.pngBase64;
  await page.type(".sk-main input[type='file']", file);
  return waitFor("the skin stored", async () => {
    if (await page.run(`done(!!document.querySelector(".sk-main .form-error"))`)) return "refused";
    const now = (await page.invoke("skin_get", {})).value?.pngBase64;
    return now && now !== before ? "taken" : null;
  }, 60000);
};
const setSkin = (bytes) => async (page) => {
  const reply = await page.invoke("skin_set", { payload: { dataUrl: "data:image/png;base64," + bytes.toString("base64"), model: "classic" } });
  await page.run(`location.reload(); done(true)`);
  await waitFor("the home screen", () => page.run(`done(document.querySelector(".play-btn")?.textContent === "ИГРАТЬ")`), 60000);
  return reply.value ? "taken" : "refused";
};
// A work published with the picture as its preview, its card shown in the open workshop.
const showPreview = (bytes) => async (page) => {
  const work = { id: "", title: "T", description: "", author: "", preview: "data:image/png;base64," + bytes.toString("base64"),
    theme: { name: "T", author: "A", bgId: null, bg: "#000", panel: "#000", panel2: "#000", line: "#000", line2: "#000", line3: "#000",
      chip: "#000", chipHover: "#000", accent: "#000", accentHover: "#000", accentSoft: "#000", cyan: "#000" },
    likes: 0, downloads: 0, created: 0, installed: false, liked: false };
  const reply = await page.invoke("workshop_publish", { item: work });
  if (!reply.value) return `refused: ${reply.rejected}`;
  await page.run(`const el = document.querySelector(".playbar");
    let fiber = el[Object.keys(el).find((k) => k.startsWith("__reactFiber$"))];
    while (fiber && typeof fiber.memoizedProps?.onWorkshop !== "function") fiber = fiber.return;
    fiber.memoizedProps.onWorkshop(); done(true)`);
  await waitFor("the work's card", () => page.run(`done([...document.querySelectorAll(".modal img")].some((i) => i.src.startsWith("data:image/png") && i.complete))`), 60000);
  return "taken";
};

const lines = [];
try {
  await startWorld();
  const largest = apng(1920, 1080, 19); // 39.4 megapixels in all: the most a full-HD animation may hold
  const manySmall = apng(64, 64, 9765, { delay: 2 }); // 40.0 megapixels in 9,765 frames of 1/50 s
  const files = mkdtempSync(join(tmpdir(), "velmoran-picture-files-"));
  execFileSync(opt.pictures, [files], { stdio: "inherit" });
  const encoded = (name) => readFileSync(join(files, name));
  const [gif, webp, jpeg] = ["frames.gif", "frames.webp", "largest.jpg"].map(encoded);
  console.error(`animations: 1920x1080x19 ${largest.length} bytes, 64x64x9765 ${manySmall.length} bytes, ` +
    `GIF 1920x1080x300 ${gif.length} bytes, WebP 1920x1080x300 ${webp.length} bytes; JPEG 8192x4882 in 500 scans ${jpeg.length} bytes`);
  const base = await peakWith("default skin and background", async () => "");
  const still40 = await peakWith("a still background of 8192 x 4882 (40 megapixels)", addBackground(still(8192, 4882), "still.png"));
  const perStill = still40 - base;
  const cases = [
    ["background", "1920 x 1080 in 19 frames as the background", addAnimation(largest, "largest.png", 1900)],
    ["background_frames", "64 x 64 in 9,765 frames as the background", addAnimation(manySmall, "frames.png", 9765 * 20)],
    ["background_gif", "a GIF of 300 frames of 1920 x 1080 as the background", addAnimation(gif, "frames.gif", 30000)],
    ["background_webp", "a WebP of 300 frames of 1920 x 1080 as the background", addAnimation(webp, "frames.webp", 30000)],
    ["background_jpeg", "the largest JPEG taken (progressive 8192 x 4882 in 500 scans) as the background", addBackground(jpeg, "largest.jpg")],
    ["workshop_preview", "1920 x 1080 in 19 frames as a workshop preview", showPreview(largest)],
    ["skin", "the largest skin taken, a still 1024 x 1024", setSkin(still(1024, 1024))],
    ["skin_dialog", "the largest skin taken, a still 1024 x 1024 picked in the profile dialog", pickSkin(still(1024, 1024))],
    ["skin_reproduction", "1024 x 1024 in 20,000 frames of 1 x 1 as the skin (refused)", setSkin(apng(1024, 1024, 20000, { frame: { w: 1, h: 1 } }))],
  ];
  // PICTURE_MEMORY_ONLY=<case>,<case> measures those alone (against the same two references).
  const only = process.env.PICTURE_MEMORY_ONLY?.split(",");
  for (const [name, label, show] of cases.filter(([name]) => !only || only.includes(name))) {
    const mb = await peakWith(label, show);
    const ratio = (mb - base) / perStill;
    lines.push(`picture_memory_${name} ratio=${ratio.toFixed(2)} target=<=1 ${ratio <= 1 ? "met" : "missed"}  peak ${mb.toFixed(0)} MB, default ${base.toFixed(0)} MB, still 40 MP ${still40.toFixed(0)} MB`);
  }
} finally {
  await tearDown(world, mkdtempSync(join(tmpdir(), "velmoran-picture-memory-end-")));
}
for (const line of lines) console.log(line);
