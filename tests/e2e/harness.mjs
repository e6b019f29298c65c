// What the real-process tests share: their command line, waiting for a condition, and named checks
// whose failures are reported together at the end.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

// "--name value" pairs of the command line.
export const options = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith("--") ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);

export async function waitFor(what, check, ms = 45000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}

// Each check runs on when an earlier one failed; `results` holds [name, "ok" | "FAIL"] in order.
export const results = [];
export async function check(name, body) {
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

// The end of a run: the test world stopped, then the run's folder removed. The web view's helper
// processes may still be writing their caches for a moment after a window closed: retry, and never
// fail the run over a leftover temporary folder.
export async function tearDown(world, home) {
  if (world && world.exitCode === null) {
    world.kill("SIGTERM");
    await once(world, "exit");
  }
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.log(`note: ${home} not removed: ${e.message}`);
  }
}

// The X window of the launcher on the display, for real input through XTest (xdotool).
export function topLevelWindowId() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  // The largest window of that title: a message box shown by an earlier step carries it as well.
  const area = (l) => {
    const m = /\b(\d+)x(\d+)\+/.exec(l);
    return m ? Number(m[1]) * Number(m[2]) : 0;
  };
  const lines = tree.split("\n").filter((l) => l.includes('"Velmoran Launcher"') && area(l) > 100);
  assert.ok(lines.length > 0, "the launcher window is on the display");
  return lines.reduce((a, b) => (area(b) > area(a) ? b : a)).trim().split(/\s+/)[0];
}

// The test world (velmoran-world) started: its process, its certificate authority and the launcher's
// --world argument that points the outside hosts at it.
export async function startWorld(program) {
  const world = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"] });
  let out = "";
  world.stdout.on("data", (chunk) => (out += chunk));
  await waitFor("the test world", () => /^hosts=.+$/m.test(out), 20000);
  const field = (name) => out.match(new RegExp(`^${name}=(.*)$`, "m"))[1];
  return { world, ca: field("ca"), arg: `--world=${field("port")},${field("ca")},${field("hosts")}` };
}

// A WebDriver client: `base` is the server's address and `session` the launcher it drives.
//   wd(method, path, body)  speaks WebDriver
//   run(body, ...args)      runs an async function body in the page; `done(value)` answers
//   invoke(cmd, args)       a launcher command through the page's bridge; a rejection is thrown
//   click(css)              WebDriver's element click, so the page sees a real one
export function webDriverClient(base = "") {
  const c = { base, session: "" };
  c.wd = async (method, path, body) => {
    const res = await fetch(c.base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  c.run = (body, ...args) =>
    c.wd("POST", `/session/${c.session}/execute/async`, { script: `const done = arguments[arguments.length - 1]; ${body}`, args });
  c.invoke = async (cmd, args = {}) => {
    const answer = await c.run(`window.__velmoran.invoke(arguments[0], arguments[1]).then((v) => done({ value: v }), (e) => done({ rejected: String(e) }));`, cmd, args);
    if ("rejected" in answer) throw new Error(`${cmd}: ${answer.rejected}`);
    return answer.value;
  };
  c.click = async (css) => {
    const element = (await c.wd("POST", `/session/${c.session}/element`, { using: "css selector", value: css }))["element-6066-11e4-a52e-4f735466cecf"];
    return c.wd("POST", `/session/${c.session}/element/${element}/click`, {});
  };
  return c;
}
export const driver = webDriverClient();

// One launcher window against the test world (opt.world), its data folder <home>/data, driven through
// WebKitWebDriver (opt.webdriver) on `port`: open() starts them all and waits for the page; wd(method,
// path, body) speaks WebDriver, run(body, ...args) runs an async function body in the page (`done(value)`
// answers); close() ends the window, the driver and the world and removes `home`.
export function launcherWindow(opt, home, port) {
  const w = webDriverClient(`http://127.0.0.1:${port}`);
  w.open = async () => {
    const started = await startWorld(opt.world);
    w.world = started.world;
    const worldArg = started.arg;
    w.driver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], {
      stdio: ["ignore", "inherit", "inherit"],
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_CACHE_HOME: join(home, "cache") },
    });
    await waitFor("WebKitWebDriver", () => fetch(w.base + "/status").then((r) => r.ok, () => false));
    const created = await w.wd("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", worldArg] } } },
    });
    w.session = created.sessionId;
    await waitFor("the page", () => w.run(`done(document.readyState === "complete" && !!document.body)`));
  };
  w.close = async () => {
    if (w.session) await w.wd("DELETE", `/session/${w.session}`).catch(() => undefined);
    if (w.driver && w.driver.exitCode === null) w.driver.kill();
    await tearDown(w.world, home);
  };
  return w;
}

// Runs the checks of a test (`body`), then `close`, and ends the process with the count: 0 when every
// check passed. A failure outside a check (the launcher did not start) counts as one.
export async function runChecks(body, close) {
  try {
    await body();
  } catch (e) {
    results.push(["start", "FAIL"]);
    console.log(`FAIL start: ${e.stack ?? e}`);
  } finally {
    await close();
  }
  const failed = results.filter(([, r]) => r !== "ok");
  console.log(`${results.length - failed.length} passed, ${failed.length} failed`);
  process.exit(failed.length ? 1 : 0);
}

// A page script (for WebDriver's execute/async) answering the stored skin: its size, model and PNG, and
// the colours at (5, 5) and (40, 40) as the web view decodes it; null without one.
export const STORED_SKIN_SCRIPT = `const done = arguments[arguments.length - 1];
  window.__velmoran.invoke("skin_get", {}).then((s) => {
    if (!s) return done(null);
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const g = canvas.getContext("2d");
      g.drawImage(image, 0, 0);
      done({ w: image.width, h: image.height, model: s.model, png: s.pngBase64,
        red: [...g.getImageData(5, 5, 1, 1).data], blue: [...g.getImageData(40, 40, 1, 1).data] });
    };
    image.onerror = () => done(null);
    image.src = "data:image/png;base64," + s.pngBase64;
  }, () => done(null))`;
