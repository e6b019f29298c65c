// A skin file dropped or picked in the profile dialog, in the real launcher window under Xvfb against
// the test world:
//   node skin_drop_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --world <velmoran-world>
// The testers' files (64 × 64 and 100 × 100 PNGs whose animation control announces 2,000,000,000
// frames, 2 present) ended the web process about a second after the web view decoded them. The page
// now hands the launcher the file's bytes first and the web view only a skin the launcher took: here
// each of them, by the file picker and by a drop, is refused with the dialog's line while the same web
// process goes on, and a plain skin still reaches the store by both roads.
//
// The drop is the page's own drop event carrying a file made in the page: WebDriver has no drag from
// outside the window.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import assert from "node:assert/strict";
import { STORED_SKIN_SCRIPT, check, options, results, tearDown, waitFor } from "./harness.mjs";
import { be32, chunk } from "./png_chunks.mjs";

const opt = options;
const home = mkdtempSync(join(tmpdir(), "velmoran-skin-drop-"));
const SIZE_ERROR = "Нужен PNG-скин (64×64, 64×32, 128×128, 128×64 и т.д.)";

// ---------------------------------------------------------------- pictures
const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
// The rows of a side × side RGBA canvas, colour(x, y) giving [r, g, b, a], deflated.
function rows(side, colour) {
  const raw = Buffer.alloc(side * (1 + side * 4));
  for (let y = 0; y < side; y++) for (let x = 0; x < side; x++) raw.set(colour(x, y), y * (1 + side * 4) + 1 + x * 4);
  return deflateSync(raw);
}
const header = (side) => chunk("IHDR", Buffer.concat([be32(side), be32(side), Buffer.from([8, 6, 0, 0, 0])]));
const pattern = (x, y) => [x & 0xf0, y & 0xf0, 128, 255];

// A still skin: its top left quarter red, the rest blue.
function skin(side) {
  const image = rows(side, (x, y) => (x < side / 2 && y < side / 2 ? [200, 30, 40, 255] : [20, 90, 220, 255]));
  return Buffer.concat([SIGNATURE, header(side), chunk("IDAT", image), chunk("IEND")]);
}

// The testers' file: the image data as the first frame and one frame more, under an animation
// control that announces `announced` frames.
function announcing(side, announced) {
  const fctl = (sequence) =>
    chunk("fcTL", Buffer.concat([be32(sequence), be32(side), be32(side), be32(0), be32(0), Buffer.from([0, 1, 0, 10, 0, 0])]));
  return Buffer.concat([
    SIGNATURE, header(side),
    chunk("acTL", Buffer.concat([be32(announced), be32(0)])),
    fctl(0), chunk("IDAT", rows(side, pattern)),
    fctl(1), chunk("fdAT", Buffer.concat([be32(2), rows(side, (x, y) => pattern(y, x))])),
    chunk("IEND"),
  ]);
}

// ---------------------------------------------------------------- the launcher
let world;
let worldOut = "";
let driver;
let base;
let session;

async function wd(method, path, body) {
  const res = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}
const run = (body, ...args) => wd("POST", `/session/${session}/execute/async`, { script: `const done = arguments[arguments.length - 1]; ${body}`, args });
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const find = async (css) => (await wd("POST", `/session/${session}/element`, { using: "css selector", value: css }))[ELEMENT];
const click = async (css) => wd("POST", `/session/${session}/element/${await find(css)}/click`, {});
const type = async (css, text) => wd("POST", `/session/${session}/element/${await find(css)}/value`, { text });
const textOf = (css) => run(`done(document.querySelector(arguments[0])?.textContent ?? null)`, css);

// The launcher against the test world, signed in on the home screen.
async function start() {
  world = spawn(opt.world, [], { stdio: ["pipe", "pipe", "inherit"] });
  world.stdout.on("data", (data) => (worldOut += data));
  await waitFor("the test world", () => /^hosts=.+$/m.test(worldOut), 20000);
  const field = (key) => worldOut.match(new RegExp(`^${key}=(.*)$`, "m"))[1];
  const worldArg = `--world=${field("port")},${field("ca")},${field("hosts")}`;
  const port = 6400 + (process.pid % 1000);
  base = `http://127.0.0.1:${port}`;
  driver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_CACHE_HOME: join(home, "cache") },
  });
  await waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false));
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", worldArg] } } },
  });
  session = created.sessionId;
  await waitFor("the login form", () => run(`done(!!document.querySelector(".login-dock-form input[placeholder='Игровой ник']"))`));
  await type(".login-dock-form input[placeholder='Игровой ник']", "Player");
  await type(".login-dock-form input[type='password']", "demo\uE007");
  await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
}

// The web processes under this test's WebDriver (the launcher it started and that one's children),
// by process id.
function webProcesses() {
  const parent = new Map();
  const name = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const close = stat.lastIndexOf(")");
      name.set(Number(entry), stat.slice(stat.indexOf("(") + 1, close));
      parent.set(Number(entry), Number(stat.slice(close + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const under = (pid) => {
    for (let p = parent.get(pid); p; p = parent.get(p)) if (p === driver.pid) return true;
    return false;
  };
  return [...name].filter(([pid, n]) => n.startsWith("WebKitWebProces") && under(pid)).map(([pid]) => pid).sort();
}

const storedSkin = () => wd("POST", `/session/${session}/execute/async`, { script: STORED_SKIN_SCRIPT, args: [] });

// Hands the dialog a file: through its file input (the picker's road) or as a drop on its zone.
async function give(road, name, bytes) {
  if (road === "picker") {
    const file = join(home, name);
    writeFileSync(file, bytes);
    await type(".sk-main input[type='file']", file);
    return;
  }
  await run(
    `const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
     const files = new DataTransfer();
     files.items.add(new File([bytes], arguments[0], { type: "image/png" }));
     const zone = document.querySelector(".sk-drop");
     zone.dispatchEvent(new DragEvent("dragover", { dataTransfer: files, bubbles: true, cancelable: true }));
     zone.dispatchEvent(new DragEvent("drop", { dataTransfer: files, bubbles: true, cancelable: true }));
     done(true);`,
    name,
    bytes.toString("base64"),
  );
}

const errorLine = () => textOf(".sk-main .form-error");

try {
  await start();
  await click(".avatar");
  await waitFor("the profile dialog", () => run(`done(!!document.querySelector(".sk-shell"))`));
  const processes = webProcesses();
  console.log(`     web processes: ${processes.join(" ")}`);

  const refused = [
    ["64 x 64 announcing 2,000,000,000 frames", "announced-64.png", announcing(64, 2_000_000_000)],
    ["100 x 100 announcing 2,000,000,000 frames", "announced-100.png", announcing(100, 2_000_000_000)],
  ];
  for (const [, , bytes] of refused) console.log(`     ${bytes.length} bytes`);
  let side = 64;
  for (const road of ["picker", "drop"]) {
    for (const [what, name, bytes] of refused) {
      await check(`${road}: ${what} is refused and the web process goes on`, async () => {
        const before = (await storedSkin()).png;
        await give(road, name, bytes);
        await waitFor("the error line", async () => (await errorLine()) === SIZE_ERROR, 10000);
        // The page answers, the skin is as it was, and the web process is the one from the start.
        assert.equal((await storedSkin()).png, before);
        assert.deepEqual(webProcesses(), processes);
      });
    }

    // A plain skin after them, on the same road: the web view decodes it and the launcher keeps it.
    side *= 2;
    await check(`${road}: a plain ${side} x ${side} skin is taken afterwards`, async () => {
      await give(road, `plain-${side}.png`, skin(side));
      const stored = await waitFor("the new skin", async () => {
        const s = await storedSkin();
        return s && s.w === 64 && s.red[0] === 200 && (await errorLine()) === null ? s : null;
      }, 15000);
      assert.deepEqual([stored.h, stored.red], [64, [200, 30, 40, 255]]);
      assert.deepEqual(webProcesses(), processes);
      // Another colour for the next road, so its skin is told apart.
      await run(`window.__velmoran.invoke("skin_reset", {}).then(() => done(true), () => done(false))`);
    });
  }
} catch (e) {
  results.push(["start", "FAIL"]);
  console.log(`FAIL start: ${e.stack ?? e}`);
} finally {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
  if (driver && driver.exitCode === null) driver.kill();
  await tearDown(world, home);
}

const failed = results.filter(([, r]) => r !== "ok");
console.log(`${results.length - failed.length} passed, ${failed.length} failed`);
process.exit(failed.length ? 1 : 0);
