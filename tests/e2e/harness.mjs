// What the real-process tests share: their command line, waiting for a condition, and named checks
// whose failures are reported together at the end.
import { once } from "node:events";
import { rmSync } from "node:fs";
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
