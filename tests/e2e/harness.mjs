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

// The last line of a run, how many checks passed, and its exit status: failure if any check failed.
export function finish() {
  const failed = results.filter(([, r]) => r !== "ok");
  console.log(`${results.length - failed.length} passed, ${failed.length} failed`);
  process.exit(failed.length ? 1 : 0);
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

// The launcher's test build in a window of its own against a test world of its own, driven through
// a WebKitWebDriver on `port`, with its data folders under `home`. `run(body, ...args)` runs an async
// function body in the page, whose `done(value)` answers; `close()` ends the session, the driver and
// the world and removes `home`. A start that fails leaves nothing running.
export async function openWindow({ launcher, webdriver, world: worldProgram }, home, port) {
  const world = spawn(worldProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
  let worldOut = "";
  world.stdout.on("data", (data) => (worldOut += data));
  const base = `http://127.0.0.1:${port}`;
  let driver;
  let session;
  const wd = async (method, path, body) => {
    const res = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  const close = async () => {
    if (session) await wd("DELETE", `/session/${session}`).catch(() => undefined);
    if (driver && driver.exitCode === null) driver.kill();
    await tearDown(world, home);
  };
  try {
    await waitFor("the test world", () => /^hosts=.+$/m.test(worldOut), 20000);
    const field = (key) => worldOut.match(new RegExp(`^${key}=(.*)$`, "m"))[1];
    const worldArg = `--world=${field("port")},${field("ca")},${field("hosts")}`;
    driver = spawn(webdriver, [`--port=${port}`, "--host=127.0.0.1"], {
      stdio: ["ignore", "inherit", "inherit"],
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), XDG_CACHE_HOME: join(home, "cache") },
    });
    await waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false));
    session = (await wd("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: launcher, args: ["--automation", worldArg] } } },
    })).sessionId;
  } catch (e) {
    await close();
    throw e;
  }
  const run = (body, ...args) => wd("POST", `/session/${session}/execute/async`, { script: `const done = arguments[arguments.length - 1]; ${body}`, args });
  return { wd, run, session, driver, close };
}
