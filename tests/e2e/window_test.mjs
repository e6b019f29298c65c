// The real launcher window under Xvfb, driven through WebKitWebDriver.
//   node window_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --artifacts <dir>
//                        [--world <velmoran-world>]
// Runs inside its own X display (xvfb-run); needs no network beyond loopback. With the test world the
// launcher's outside hosts point at it, and the player's road (sign in, Play, the game runs) is driven
// through the page itself.
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, writeFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import assert from "node:assert/strict";

const opt = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith("--") ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
mkdirSync(opt.artifacts, { recursive: true });
const home = mkdtempSync(join(tmpdir(), "velmoran-window-"));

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

async function waitFor(what, check, ms = 45000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}

// WebDriver's element commands, so the page sees real clicks and key presses.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const find = async (css) => (await wd("POST", `/session/${session}/element`, { using: "css selector", value: css }))[ELEMENT];
const click = async (css) => wd("POST", `/session/${session}/element/${await find(css)}/click`, {});
const type = async (css, text) => wd("POST", `/session/${session}/element/${await find(css)}/value`, { text });
// The visible text of the first element matching css, or null.
const textOf = (css) => run(`done(document.querySelector(arguments[0])?.textContent ?? null)`, css);

// ---------------------------------------------------------------- the test world
let world;
let worldArg;

async function startWorld() {
  if (!opt.world) return;
  world = spawn(opt.world, [], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  world.stdout.on("data", (chunk) => (out += chunk));
  await waitFor("the test world", () => /^hosts=.+$/m.test(out), 20000);
  const field = (name) => out.match(new RegExp(`^${name}=(.*)$`, "m"))[1];
  worldArg = `--world=${field("port")},${field("ca")},${field("hosts")}`;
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
      // The world's stand-in game runs this long, then ends with 0.
      VELMORAN_FAKE_GAME_SECONDS: "2",
    },
  });
  await waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false));
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", ...(worldArg ? [worldArg] : [])] } } },
  });
  session = created.sessionId;
}

async function stop() {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
  driver?.kill();
  if (world && world.exitCode === null) {
    world.kill("SIGTERM");
    await once(world, "exit");
  }
  // The web view's helper processes may still be writing their caches for a moment after the window
  // closed: retry, and never fail the run over a leftover temporary folder.
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.log(`note: ${home} not removed: ${e.message}`);
  }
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

// ---------------------------------------------------------------- the checks
const results = [];
async function check(name, body) {
  const t0 = Date.now();
  try {
    await body();
    results.push([name, "ok"]);
    console.log(`ok   ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    results.push([name, "FAIL"]);
    console.log(`FAIL ${name}: ${e.stack ?? e}`);
  }
}

// The screen's background picture has arrived and loaded, so nothing moves under the pointer after.
async function pictureShown() {
  await waitFor("the background picture", () =>
    run(`const b = document.querySelector(".hero-bg"); done(!!b && (b.tagName !== "IMG" || (b.complete && b.naturalWidth > 0)))`), 20000);
}

async function screenshot(name) {
  const png = await wd("GET", `/session/${session}/screenshot`);
  writeFileSync(join(opt.artifacts, name), Buffer.from(png, "base64"));
}

function topLevelWindowId() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const line = tree.split("\n").find((l) => l.includes('"Velmoran Launcher"') && !/\b10x10\+/.test(l));
  assert.ok(line, "the launcher window is on the display");
  return line.trim().split(/\s+/)[0];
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

  await check("the player's road: sign in with the demo account, press Play, the game runs and ends", async () => {
    assert.ok(worldArg, "the test world runs (--world)");
    // The built-in backgrounds are always listed: the login screen shows the current one.
    await pictureShown();
    // An empty form is refused on the page, before any request.
    await click(".login-dock-btn");
    assert.equal(await textOf(".login-dock-error"), "Введите игровой ник.");
    await type(".login-dock-form input[placeholder='Игровой ник']", "Player");
    await type(".login-dock-form input[type='password']", "demo\uE007"); // Enter submits the form
    await waitFor("the home screen", () => textOf(".play-btn").then((t) => t === "ИГРАТЬ"), 30000);
    assert.match(await textOf(".hero-specs"), /Игрок: Player/);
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
} catch (e) {
  results.push(["start", "FAIL"]);
  console.log("FAIL start:", e.stack ?? e);
} finally {
  await stop();
  server.close();
}

const failed = results.filter(([, r]) => r !== "ok");
console.log(`${results.length - failed.length} of ${results.length} window checks passed`);
process.exit(failed.length ? 1 : 0);
