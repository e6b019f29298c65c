// The web process's peak memory with the largest animated PNGs the launcher takes (see run).
//   node picture_memory.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --world <velmoran-world>
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { setTimeout as sleep } from "node:timers/promises";
import { options, tearDown, waitFor } from "../../tests/e2e/harness.mjs";
import { be32, chunk } from "../../tests/e2e/png_chunks.mjs";

const opt = options;
const HOLD_MS = 30000; // each picture shown this long; the peak is taken over it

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
const fctl = (seq, w, h) => chunk("fcTL", Buffer.concat([be32(seq), be32(w), be32(h), be32(0), be32(0), Buffer.from([0, 1, 0, 10, 0, 0])]));
function apng(w, h, frames, frame = { w, h }) {
  const parts = [head(w, h), chunk("acTL", Buffer.concat([be32(frames), be32(0)])), fctl(0, w, h), chunk("IDAT", rows(w, h, 0))];
  let seq = 1;
  for (let i = 1; i < frames; i++) {
    parts.push(fctl(seq++, frame.w, frame.h), chunk("fdAT", Buffer.concat([be32(seq++), rows(frame.w, frame.h, i)])));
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
    const note = await show(page);
    await sleep(HOLD_MS);
    const mb = webPeakMb(driver.pid);
    console.error(`${label}: web process peak ${mb.toFixed(0)} MB${note ? ` (${note})` : ""}`);
    return mb;
  } finally {
    if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
    if (driver.exitCode === null) driver.kill();
    await sleep(1000);
  }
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
  const manySmall = apng(64, 64, 9765); // 40.0 megapixels in 9,765 frames
  console.error(`animations: 1920x1080x19 ${largest.length} bytes, 64x64x9765 ${manySmall.length} bytes`);
  const base = await peakWith("default skin and background", async () => "");
  const still40 = await peakWith("a still background of 8192 x 4882 (40 megapixels)", addBackground(still(8192, 4882), "still.png"));
  const perStill = still40 - base;
  const cases = [
    ["background", "1920 x 1080 in 19 frames as the background", addBackground(largest, "largest.png")],
    ["background_frames", "64 x 64 in 9,765 frames as the background", addBackground(manySmall, "frames.png")],
    ["workshop_preview", "1920 x 1080 in 19 frames as a workshop preview", showPreview(largest)],
    ["skin", "the largest skin taken, a still 1024 x 1024", setSkin(still(1024, 1024))],
    ["skin_reproduction", "1024 x 1024 in 20,000 frames of 1 x 1 as the skin (refused)", setSkin(apng(1024, 1024, 20000, { w: 1, h: 1 }))],
  ];
  for (const [name, label, show] of cases) {
    const mb = await peakWith(label, show);
    const ratio = (mb - base) / perStill;
    lines.push(`picture_memory_${name} ratio=${ratio.toFixed(2)} target=<=1 ${ratio <= 1 ? "met" : "missed"}  peak ${mb.toFixed(0)} MB, default ${base.toFixed(0)} MB, still 40 MP ${still40.toFixed(0)} MB`);
  }
} finally {
  await tearDown(world, mkdtempSync(join(tmpdir(), "velmoran-picture-memory-end-")));
}
for (const line of lines) console.log(line);
