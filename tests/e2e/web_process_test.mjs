// The web view has the last word on what it is given, and the window outlives its web process, in the
// real launcher window under Xvfb against the test world:
//   node web_process_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --world <velmoran-world>
//                             [--launcher-args "<extra arguments of the test build>"]
// - A video that the launcher's reader passes and that the web view plays past the bounds (a WebM
//   whose display size makes it 6400×40 on the page) is stopped, refused for good by its bytes, and
//   neither listed nor shown again, under another name or at the next start.
// - The web process killed (SIGKILL, as a crash or the system's memory killer would end it) while the
//   hero plays the chosen video: the page comes back in the same window, signed in, with a notice, and
//   does not show that video by itself, now or at the next start, until the player picks it.
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { createServer } from "node:net";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { check, driver, options, results, startWorld, tearDown, topLevelWindowId, waitFor } from "./harness.mjs";

const opt = options;
const here = dirname(fileURLToPath(import.meta.url));
const home = mkdtempSync(join(tmpdir(), "velmoran-webprocess-"));
const extraArgs = (opt["launcher-args"] ?? "").split(" ").filter(Boolean);

// ---------------------------------------------------------------- a WebM with a display size
// EBML: an element's ID keeps its length marker; its size is a variable-length integer.
function vint(buf, at, keepMarker) {
  const first = buf[at];
  let length = 1;
  while (!(first & (0x80 >> (length - 1)))) length++;
  let value = keepMarker ? first : first & (0xff >> length);
  for (let i = 1; i < length; i++) value = value * 256 + buf[at + i];
  return { value, length };
}
function* children(buf, from, to) {
  for (let at = from; at < to; ) {
    const id = vint(buf, at, true);
    const size = vint(buf, at + id.length, false);
    const body = at + id.length + size.length;
    yield { id: id.value, at, sizeAt: at + id.length, sizeLength: size.length, body, end: body + size.value };
    at = body + size.value;
  }
}
const find = (buf, from, to, id) => [...children(buf, from, to)].find((e) => e.id === id);
// Rewrites an element's size in the length its size field already has.
function setSize(buf, element, size) {
  const n = element.sizeLength;
  let value = size;
  for (let i = n - 1; i >= 0; i--, value = Math.floor(value / 256)) buf[element.sizeAt + i] = value & 255;
  buf[element.sizeAt] |= 0x80 >> (n - 1);
}

// The fixture WebM (64×40 VP8) with DisplayWidth × DisplayHeight added to its video track: the
// demuxer gives the stream a pixel aspect ratio, and the web view reports a video that wide. The bytes
// come out of the Void element before the track, and the seek entries of what moved follow it, so the
// clusters stay where they were.
function withDisplaySize(webm, width, height) {
  const src = Buffer.from(webm);
  const segment = find(src, 0, src.length, 0x18538067);
  const top = [...children(src, segment.body, segment.end)];
  const seekHead = top.find((e) => e.id === 0x114d9b74);
  const voidElement = top.find((e) => e.id === 0xec);
  const tracks = top.find((e) => e.id === 0x1654ae6b);
  const track = find(src, tracks.body, tracks.end, 0xae);
  const video = find(src, track.body, track.end, 0xe0);
  assert.ok(voidElement && voidElement.end <= tracks.at, "a Void before the tracks");
  const added = Buffer.from([0x54, 0xb0, 0x82, width >> 8, width & 255, 0x54, 0xba, 0x82, height >> 8, height & 255]);
  const moved = added.length;
  const out = Buffer.concat([
    src.subarray(0, voidElement.end - moved),
    src.subarray(voidElement.end, video.end),
    added,
    src.subarray(video.end),
  ]);
  const shifted = (element) => ({ ...element, sizeAt: element.sizeAt - moved });
  setSize(out, voidElement, voidElement.end - voidElement.body - moved);
  for (const element of [video, track, tracks]) setSize(out, shifted(element), element.end - element.body + moved);
  // Seek entries are offsets from the segment's data: those of the elements that moved follow them.
  for (const seek of children(out, seekHead.body, seekHead.end)) {
    const position = find(out, seek.body, seek.end, 0x53ac);
    let value = 0;
    for (let i = position.body; i < position.end; i++) value = value * 256 + out[i];
    const at = segment.body + value;
    if (at < voidElement.end || at > tracks.at) continue;
    value -= moved;
    for (let i = position.end - 1; i >= position.body; i--, value = Math.floor(value / 256)) out[i] = value & 255;
  }
  return out;
}

// ---------------------------------------------------------------- the launcher
let world;
let worldArg;
let webDriver;
const run = (body, ...args) => driver.run(body, ...args);
const invoke = (cmd, args) => driver.invoke(cmd, args);
const click = (css) => driver.click(css);
// A question to the page that a dead or reloading page may not answer: false until it does.
const ask = (body, ...args) => run(body, ...args).catch(() => false);

// A signed-in player's data folder with these backgrounds, the chosen one named.
function playerFolder(name, chosen, files) {
  const dir = join(home, name);
  const data = join(dir, "data", "community.velmoran.launcher");
  mkdirSync(join(data, "backgrounds"), { recursive: true, mode: 0o700 });
  writeFileSync(join(data, "launcher.json"), JSON.stringify({
    settings: { nickname: "Player", backgroundId: chosen },
    auth: { token: "token-1", nick: "Player", uuid: "uuid-1" },
  }), { mode: 0o600 });
  for (const [file, bytes] of Object.entries(files)) writeFileSync(join(data, "backgrounds", file), bytes);
  return { dir, data };
}

// A port nothing listens on now: the system's pick, so that runs side by side never share one.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function openLauncher(dir) {
  await closeLauncher();
  // One whose WebDriver session ended with a killed page runs on: it ends before the next start, which
  // would otherwise only bring its window forward.
  const left = launcherOf(join(dir, "data"));
  if (left) {
    process.kill(Number(left), "SIGTERM");
    await waitFor("the launcher left running to end", () => !launcherOf(join(dir, "data")), 20000);
  }
  const env = { ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, "data"), XDG_CONFIG_HOME: join(dir, "config"), XDG_CACHE_HOME: join(dir, "cache") };
  const port = await freePort();
  driver.base = `http://127.0.0.1:${port}`;
  webDriver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "inherit", "inherit"], env });
  await waitFor("WebKitWebDriver", () => fetch(driver.base + "/status").then((r) => r.ok, () => false));
  const created = await driver.wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", worldArg, ...extraArgs] } } },
  });
  driver.session = created.sessionId;
  await waitFor("the home screen", () => ask(`done(document.querySelector(".play-btn")?.textContent === "ИГРАТЬ")`), 45000);
}

async function closeLauncher() {
  if (driver.session) await driver.wd("DELETE", `/session/${driver.session}`).catch(() => undefined);
  driver.session = "";
  webDriver?.kill();
  webDriver = undefined;
}

// The launcher running over this data folder.
function launcherOf(dataHome) {
  return readdirSync("/proc").find((p) => {
    try {
      return /^\d+$/.test(p) && readFileSync(`/proc/${p}/comm`, "latin1").startsWith("velmoran") &&
        readFileSync(`/proc/${p}/environ`, "latin1").split("\0").includes(`XDG_DATA_HOME=${dataHome}`);
    } catch {
      return false;
    }
  });
}

// A web process of the launcher other than those gone.
const newWebProcess = (dataHome, gone) =>
  waitFor("a new web process", () => webProcessesOf(dataHome).find((pid) => !gone.includes(pid)), 30000);

// The middle of the first element matching css, in the window's coordinates.
const centre = (css) => run(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
  done([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)])`, css);

// The web processes of that launcher: its children named so.
function webProcessesOf(dataHome) {
  const launcher = launcherOf(dataHome);
  return readdirSync("/proc").filter((p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "latin1");
      return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1] === launcher && stat.includes("(WebKitWebProces");
    } catch {
      return false;
    }
  }).map(Number);
}

const heroVideo = () => ask(`const v = document.querySelector("video.hero-bg"); done(v ? { src: v.currentSrc.slice(0, 16), ready: v.readyState, width: v.videoWidth } : null)`);
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const verdicts = (data) => {
  try {
    return JSON.parse(readFileSync(join(data, "web-view-verdicts.json"), "utf8"));
  } catch {
    return null;
  }
};

const CLIP = readFileSync(join(here, "fixtures", "clip.webm"));
const WIDE = withDisplaySize(CLIP, 6400, 40);

try {
  ({ world, arg: worldArg } = await startWorld(opt.world));

  await check("a video the web view plays past the bounds is stopped, refused for good by its bytes, and not shown again", async () => {
    const { dir, data } = playerFolder("wide", "u:wide.webm", { "wide.webm": WIDE, "clip.webm": CLIP });
    await openLauncher(dir);
    // The launcher's reader passed it: it is listed, and the page was given it.
    await waitFor("the refusal on the page's word", async () => {
      const listed = await invoke("backgrounds_list");
      return !listed.some((b) => b.id === "u:wide.webm") && listed.some((b) => b.id === "u:clip.webm");
    }, 30000);
    const kept = verdicts(data);
    assert.deepEqual(kept.refused, [{ sha256: sha256(WIDE), size: WIDE.length }]);
    // The page shows the first listed background instead; no video of the wide file is left.
    await waitFor("the hero without the wide video", async () => (await heroVideo())?.width !== 6400, 10000);
    assert.equal(await invoke("background_get_data_url", { path: join(data, "backgrounds", "wide.webm") }), null);

    // The same bytes under another name are not listed either, and at the next start neither is.
    writeFileSync(join(data, "backgrounds", "again.webm"), WIDE);
    assert.ok(!(await invoke("backgrounds_list")).some((b) => b.id === "u:again.webm"));
    await openLauncher(dir);
    const listed = await invoke("backgrounds_list");
    assert.deepEqual(listed.filter((b) => b.file.endsWith(".webm")).map((b) => b.id), ["u:clip.webm"]);
    await closeLauncher();
  });

  await check("the window outlives its web process: the page comes back in the same window, without the video it had, and takes real clicks", async () => {
    const { dir, data } = playerFolder("killed", "u:clip.webm", { "clip.webm": CLIP });
    const dataHome = join(dir, "data");
    await openLauncher(dir);
    await waitFor("the hero's video", async () => (await heroVideo())?.ready >= 2, 20000);
    const launcher = launcherOf(dataHome);

    // WebDriver ends its session with the page it drove; the launcher goes on with a new web process,
    // and what the page had is held.
    const [first] = webProcessesOf(dataHome);
    process.kill(first, "SIGKILL");
    const second = await newWebProcess(dataHome, [first]);
    await waitFor("the page's background held", () => verdicts(data)?.held?.length === 1, 20000);
    assert.deepEqual(verdicts(data).held, [{ sha256: sha256(CLIP), size: CLIP.length }]);
    assert.equal(launcherOf(dataHome), launcher, "the same launcher");
    driver.session = "";

    // The next start: the page does not show it by itself (the list marks it held, the door gives
    // nothing, the hero shows none), and its card in the dock is a placeholder.
    await openLauncher(dir);
    const listed = (await invoke("backgrounds_list")).find((b) => b.id === "u:clip.webm");
    assert.equal(listed?.held, true);
    assert.equal(await invoke("background_get_data_url", { path: listed.file }), null);
    assert.equal((await invoke("store_get")).settings.backgroundId, "u:clip.webm", "the choice stays");
    assert.equal(await heroVideo(), null);
    const dockButton = await centre("button[aria-label='Сменить фон']");
    await click("button[aria-label='Сменить фон']");
    await waitFor("the held card", () => ask(`done(!!document.querySelector(".bg-dock-card .bg-thumb-ph.held"))`), 10000);
    const heldCard = await centre(".bg-dock-card:has(.bg-thumb-ph.held)");
    await click(".bg-dock .st-btn.primary");
    await waitFor("the dock closed", () => ask(`done(!document.querySelector(".bg-dock"))`), 10000);

    // Ended again, with the dock's places known: the page comes back once more.
    const third = webProcessesOf(dataHome)[0];
    process.kill(third, "SIGKILL");
    const fourth = await newWebProcess(dataHome, [third]);
    driver.session = "";

    // The page is usable: real clicks (XTest) open the dock and pick the held card, and the launcher
    // hears the pick. The page is given a moment to come up between tries.
    const window = topLevelWindowId();
    const pressAt = ([x, y]) => execFileSync("xdotool", ["mousemove", "--window", window, String(x), String(y), "click", "1"]);
    await waitFor("the pick through real clicks", async () => {
      pressAt(dockButton);
      await sleep(1500);
      pressAt(heldCard);
      await sleep(1500);
      return !verdicts(data).held.some((key) => key.sha256 === sha256(CLIP));
    }, 60000);
    assert.deepEqual(webProcessesOf(dataHome), [fourth], "no further end");

    // Picked: the hero plays it again.
    await openLauncher(dir);
    await waitFor("the hero's video again", async () => (await heroVideo())?.ready >= 2, 20000);
    await closeLauncher();
  });
} finally {
  await closeLauncher();
  await tearDown(world, home);
}

const failed = results.filter(([, r]) => r !== "ok").length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
