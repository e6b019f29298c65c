// What the real-process tests share: their command line, waiting for a condition, and named checks
// whose failures are reported together at the end.
import { spawn } from "node:child_process";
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

// One launcher window against the test world (opt.world), its data folder <home>/data, driven through
// WebKitWebDriver (opt.webdriver) on `port`: open() starts them all and waits for the page; wd(method,
// path, body) speaks WebDriver, run(body, ...args) runs an async function body in the page (`done(value)`
// answers); close() ends the window, the driver and the world and removes `home`.
export function launcherWindow(opt, home, port) {
  const w = { worldOut: "", base: `http://127.0.0.1:${port}` };
  w.wd = async (method, path, body) => {
    const res = await fetch(w.base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  w.run = (body, ...args) => w.wd("POST", `/session/${w.session}/execute/async`, { script: `const done = arguments[arguments.length - 1]; ${body}`, args });
  w.open = async () => {
    w.world = spawn(opt.world, [], { stdio: ["pipe", "pipe", "inherit"] });
    w.world.stdout.on("data", (chunk) => (w.worldOut += chunk));
    await waitFor("the test world", () => /^hosts=.+$/m.test(w.worldOut), 20000);
    const field = (key) => w.worldOut.match(new RegExp(`^${key}=(.*)$`, "m"))[1];
    const worldArg = `--world=${field("port")},${field("ca")},${field("hosts")}`;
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
