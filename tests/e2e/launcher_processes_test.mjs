// Launchers as real processes side by side, under Xvfb against the test world:
//   node launcher_processes_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver> --world <velmoran-world>
// One launcher per data folder (a second start rings the first and ends; one that meets a launcher
// finishing its exit waits for it; what stands at the lock's or the socket's name is replaced), and a
// game that outlives its launcher writes on and keeps its game folder.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync, existsSync, lstatSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { once } from "node:events";
import { setTimeout as sleep } from "node:timers/promises";
import assert from "node:assert/strict";
import { check, options, results, tearDown, waitFor as waitUntil } from "./harness.mjs";

const opt = options;
const home = mkdtempSync(join(tmpdir(), "velmoran-processes-"));
const gameMayWrite = join(home, "game-may-write");
const gameMayEnd = join(home, "game-may-end");
const gameWrote = join(home, "game-wrote");
const gameScript = join(home, "game-script");
// The stand-in game writes when the test lets it (on both streams; then it says so with a file), and
// runs until the test lets it end.
writeFileSync(
  gameScript,
  `out [fake game] running\nwait-file ${gameMayWrite}\nout [fake game] still running\\n\nerr [fake game] a warning\\n\ntouch ${gameWrote}\nwait-file ${gameMayEnd}\nexit 0\n`,
);

const waitFor = (what, check, ms = 60000) => waitUntil(what, check, ms);

// ---------------------------------------------------------------- the test world
let world;
let worldOut = "";
let worldArg;

async function startWorld() {
  world = spawn(opt.world, [], { stdio: ["pipe", "pipe", "inherit"] });
  world.stdout.on("data", (chunk) => (worldOut += chunk));
  await waitFor("the test world", () => /^hosts=.+$/m.test(worldOut), 20000);
  const field = (name) => worldOut.match(new RegExp(`^${name}=(.*)$`, "m"))[1];
  worldArg = `--world=${field("port")},${field("ca")},${field("hosts")}`;
}

// ---------------------------------------------------------------- launchers
// A player's folders: the data folder (and with it the default game folder) under <dir>/data.
function playerEnv(dir) {
  return {
    ...process.env,
    HOME: dir,
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_CACHE_HOME: join(dir, "cache"),
    VELMORAN_FAKE_GAME_SCRIPT: gameScript,
  };
}
const dataFolder = (dir) => join(dir, "data", "community.velmoran.launcher");
const storeFile = (dir) => join(dataFolder(dir), "launcher.json");

// A launcher driven through WebDriver, as the page drives it.
async function openDriven(dir, extraArgs = []) {
  mkdirSync(dir, { recursive: true });
  // A driver that cannot take its port ends at once: it is started again on another one. One that
  // never answers is not left behind to hold the test's output open.
  let driver;
  let base;
  for (let attempt = 1; ; attempt++) {
    const port = 6400 + ((process.pid + Math.floor(Math.random() * 500) + attempt * 137) % 1000);
    base = `http://127.0.0.1:${port}`;
    driver = spawn(opt.webdriver, [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "inherit", "inherit"], env: playerEnv(dir) });
    const exited = once(driver, "exit").then(() => "exited");
    const ready = waitFor("WebKitWebDriver", () => fetch(base + "/status").then((r) => r.ok, () => false), 60000).then(() => "ready", (e) => e);
    const outcome = await Promise.race([ready, exited]);
    if (outcome === "ready") break;
    if (driver.exitCode === null && driver.signalCode === null) driver.kill();
    if (outcome !== "exited" || attempt === 3) throw outcome === "exited" ? new Error("WebKitWebDriver ended before it answered") : outcome;
  }
  const wd = async (method, path, body) => {
    const res = await fetch(base + path, { method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  };
  // A start that fails part-way leaves neither its driver nor its launcher running.
  const abandon = () => {
    const child = launcherOf(driver);
    if (child && alive(child.pid)) kill(child.pid);
    if (driver.exitCode === null && driver.signalCode === null) driver.kill();
  };
  let launcher;
  try {
    const { sessionId } = await wd("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: opt.launcher, args: ["--automation", worldArg, ...extraArgs] } } },
    });
    const bridge = (kind, name, args = {}) =>
      wd("POST", `/session/${sessionId}/execute/async`, {
        script: `const done = arguments[arguments.length - 1]; window.__velmoran[arguments[0]](arguments[1], arguments[2]).then((v) => done({ value: v }), (e) => done({ rejected: e }));`,
        args: [kind, name, args],
      });
    launcher = {
      process: undefined, // the launcher process itself: the child of its WebDriver

      invoke: (cmd, args) => bridge("invoke", cmd, args),
      // A call whose answer is not waited for (the session's next commands go on meanwhile).
      fire: (cmd, args) =>
        wd("POST", `/session/${sessionId}/execute/sync`, {
          script: `window.__velmoran.invoke(arguments[0], arguments[1]).catch(() => undefined); return null;`,
          args: [cmd, args],
        }),
      hook: (op, args) => bridge("test", op, args),
      async close() {
        await wd("DELETE", `/session/${sessionId}`).catch(() => undefined);
        if (driver.exitCode === null && driver.signalCode === null) {
          driver.kill();
          await once(driver, "exit");
        }
        // Never one left behind by a failed check.
        if (launcher.process && alive(launcher.process.pid)) kill(launcher.process.pid);
      },
    };
    await waitFor("the page's bridge", () => launcher.invoke("store_get", {}).then((r) => "value" in r, () => false), 30000);
    launcher.process = launcherOf(driver);
  } catch (e) {
    abandon();
    throw e;
  }
  return launcher;
}

// A launcher started as the player's click on its icon starts it: no driver, no automation.
function startPlain(dir) {
  const child = spawn(opt.launcher, [worldArg], { stdio: ["ignore", "inherit", "inherit"], env: playerEnv(dir) });
  const ended = once(child, "exit").then(([code, signal]) => ({ code, signal }));
  return { child, ended };
}

// How a start that is to end by itself ended; one still running after a minute is killed and fails.
async function endOf(start) {
  const gaveUp = sleep(60000).then(() => "running");
  const outcome = await Promise.race([start.ended, gaveUp]);
  if (outcome === "running") {
    kill(start.child.pid);
    throw new Error("the start runs on beside the launcher that holds its data folder");
  }
  return outcome;
}

// Every process: pid, parent, executable, working folder and whether it carries a session.
function processes() {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      let exe = "", cwd = "", session = false, args = [];
      try {
        args = readFileSync(`/proc/${name}/cmdline`, "latin1").split("\0");
        exe = readlinkSync(`/proc/${name}/exe`);
        cwd = readlinkSync(`/proc/${name}/cwd`);
        session = readFileSync(`/proc/${name}/environ`, "latin1").split("\0").some((e) => e.startsWith("VELMORAN_AUTH_TOKEN="));
      } catch {}
      out.push({ pid: Number(name), ppid, exe, cwd, session, args });
    } catch {}
  }
  return out;
}
// The game of a player: the process with the session in its environment, working in their folders.
const gamesOf = (dir) => processes().filter((p) => p.session && p.cwd.startsWith(dir + "/"));
const launcherOf = (driver) => processes().find((p) => p.ppid === driver.pid && p.exe === realpathSync(opt.launcher));
function alive(pid) {
  try {
    return !/\) Z /.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}
function kill(pid) {
  try {
    globalThis.process.kill(pid, "SIGKILL");
  } catch {}
}

// Whether a process has a window on the screen (GTK names its process on its windows).
function windowShown(pid) {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--pid", String(pid)], { encoding: "utf8" }).trim() !== "";
  } catch {
    return false; // xdotool ends with 1 when it finds none
  }
}

// A fragmented MP4 of one H.264 track (64 × 48) whose movie header was renamed "wide" and stands
// again after its eight fragments, before their index: the launcher's walk finds its structure in
// order, and the demuxer goes round the fragments for good.
function loopingMp4() {
  const u16 = (v) => Buffer.from([(v >> 8) & 255, v & 255]);
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32BE(v); return b; };
  const u64 = (v) => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(v)); return b; };
  const box = (type, ...body) => { const inner = Buffer.concat(body); return Buffer.concat([u32(8 + inner.length), Buffer.from(type, "latin1"), inner]); };
  const full = (type, version, flags, ...body) => box(type, Buffer.from([version, (flags >> 16) & 255, (flags >> 8) & 255, flags & 255]), ...body);
  const zeros = (n) => Buffer.alloc(n);
  const matrix = Buffer.concat([0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000].map(u32));
  const avcC = Buffer.from("0142c028ffe1000767420028da11e401000468ce3880", "hex");
  const avc1 = box("avc1", zeros(6), u16(1), zeros(16), u16(64), u16(48), u32(0x480000), u32(0x480000), u32(0), u16(1), zeros(32), u16(0x18), u16(0xffff), box("avcC", avcC));
  const movie = (type) => box(type,
    full("mvhd", 0, 0, u32(0), u32(0), u32(1000), u32(0), u32(0x10000), u16(0x100), zeros(10), matrix, zeros(24), u32(2)),
    box("trak",
      full("tkhd", 0, 3, u32(0), u32(0), u32(1), u32(0), u32(0), zeros(8), zeros(8), matrix, u32(64 << 16), u32(48 << 16)),
      box("mdia",
        full("mdhd", 0, 0, u32(0), u32(0), u32(25), u32(0), u16(0x55c4), u16(0)),
        full("hdlr", 0, 0, u32(0), Buffer.from("vide"), zeros(12), Buffer.from("video\0", "latin1")),
        box("minf",
          full("vmhd", 0, 1, zeros(8)),
          box("dinf", full("dref", 0, 0, u32(1), full("url ", 0, 1))),
          box("stbl", full("stsd", 0, 0, u32(1), avc1), full("stts", 0, 0, u32(0)), full("stsc", 0, 0, u32(0)),
            full("stsz", 0, 0, u32(0), u32(0)), full("stco", 0, 0, u32(0)))))),
    box("mvex", full("trex", 0, 0, u32(1), u32(1), u32(1), u32(0), u32(0))));
  const frame = Buffer.concat([u32(68), Buffer.from([0x65, 0x88, 0x84, 0x00]), Buffer.alloc(64, 0x5a)]);
  const parts = [box("ftyp", Buffer.from("isom"), u32(0x200), Buffer.from("isomiso2avc1mp41")), movie("wide")];
  const at = () => parts.reduce((n, p) => n + p.length, 0);
  const index = [];
  for (let n = 0; n < 8; n++) {
    index.push(u64(n * 4), u64(at()), Buffer.from([1, 1, 1]));
    const moof = (offset) => box("moof", full("mfhd", 0, 0, u32(n + 1)), box("traf",
      full("tfhd", 0, 0x020000, u32(1)), full("tfdt", 1, 0, u64(n * 4)),
      full("trun", 0, 0x000701, u32(4), u32(offset), ...[0, 1, 2, 3].map((i) => Buffer.concat([u32(1), u32(frame.length), u32(i === 0 ? 0x02000000 : 0x01010000)])))));
    parts.push(moof(moof(0).length + 8), box("mdat", frame, frame, frame, frame));
  }
  parts.push(movie("moov"));
  const tfra = full("tfra", 1, 0, u32(1), u32(0), u32(8), ...index);
  parts.push(box("mfra", tfra, full("mfro", 0, 0, u32(8 + tfra.length + 16))));
  return Buffer.concat(parts);
}

// A workshop list of works whose previews are that video: reading the list measures each of them.
function workshopOfLoopingPreviews(count) {
  const colours = { bg: "#000", panel: "#111", panel2: "#222", line: "#333", line2: "#444", line3: "#555", chip: "#666",
    chipHover: "#777", accent: "#888", accentHover: "#999", accentSoft: "#aaa", cyan: "#0ff" };
  const preview = "data:video/mp4;base64," + loopingMp4().toString("base64");
  return JSON.stringify(Array.from({ length: count }, (_, i) => ({
    id: `w-${i}`, title: `Work ${i}`, author: "Player", description: "", theme: { name: `T${i}`, author: "Player", bgId: null, ...colours },
    preview, likes: 0, downloads: 0, created: 1700000000000 + i, installed: false,
  })), null, 2);
}

// ---------------------------------------------------------------- the checks

const cleanup = [];
try {
  await startWorld();

  await check("a second start on a data folder in use rings the first launcher and ends; the first one's saves stand", async () => {
    const dir = join(home, "two-clicks");
    const first = await openDriven(dir);
    cleanup.push(() => first.close());
    assert.equal((await first.invoke("auth_login", { nick: "Player", password: "demo" })).value.ok, true);
    const signedIn = readFileSync(storeFile(dir), "utf8");
    assert.equal(JSON.parse(signedIn).auth.nick, "Player");

    const second = startPlain(dir);
    assert.deepEqual(await endOf(second), { code: 3, signal: null });
    assert.ok((await first.hook("show_requests")).value >= 1, "the first launcher was asked for its window");
    assert.equal(readFileSync(storeFile(dir), "utf8"), signedIn, "the second start wrote nothing");

    // The first launcher goes on alone: its sign-out stays signed out.
    await first.invoke("auth_logout", {});
    assert.equal(JSON.parse(readFileSync(storeFile(dir), "utf8")).auth, null);
    assert.equal((await first.invoke("store_get", {})).value.auth, null);
    await first.close();
  });

  await check("a start that meets a launcher finishing its exit waits for it, then runs", async () => {
    const dir = join(home, "closing");
    mkdirSync(dataFolder(dir), { recursive: true });
    // The old launcher's last seconds: the lock held, nobody answering.
    const holder = spawn("/bin/sh", ["-c", `exec 9<>"$1"; flock -x 9; echo held; read line`, "sh", join(dataFolder(dir), ".velmoran-launcher.lock")], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    await once(holder.stdout, "data");
    // The new start meets the held folder first: it opens the lock file, finds it locked and closes it
    // again, which inotify reports; only then does the old launcher end.
    const met = spawn("inotifywait", ["-e", "close_nowrite", join(dataFolder(dir), ".velmoran-launcher.lock")], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    cleanup.push(() => met.kill());
    let watching = "";
    for await (const chunk of met.stderr) if ((watching += chunk).includes("Watches established")) break;
    const next = startPlain(dir);
    cleanup.push(() => kill(next.child.pid));
    let endedEarly = null;
    next.ended.then((e) => (endedEarly = e));
    if (met.exitCode === null) await once(met, "exit");
    assert.equal(met.exitCode, 0, "the new start opened the held lock file");
    holder.stdin.end(); // the old launcher ends
    await once(holder, "exit");
    // It has the folder now: a further start rings it and ends.
    await waitFor("the waiting launcher to take the folder", () => existsSync(join(dataFolder(dir), ".velmoran-launcher.sock")), 30000);
    assert.equal(endedEarly, null, "the waiting start did not give up");
    const third = startPlain(dir);
    assert.deepEqual(await endOf(third), { code: 3, signal: null });
    assert.equal(endedEarly, null);
    next.child.kill("SIGTERM");
    await next.ended;
  });

  await check("closing while videos are measured: the window leaves at once, the measuring child is killed, and a launcher started then takes the folder", async () => {
    const dir = join(home, "closing-while-measuring");
    mkdirSync(dataFolder(dir), { recursive: true });
    // Reading this list measures three videos whose demuxer never ends, one after the other; the test
    // build's limits are raised so that no check ends by itself meanwhile. A launcher that waited for
    // them would hold its folder well past the 20 s a new start waits for it.
    writeFileSync(join(dataFolder(dir), "workshop.json"), workshopOfLoopingPreviews(3));
    const first = await openDriven(dir, ["--video-check-seconds=600"]);
    cleanup.push(() => first.close());
    const launcher = first.process;
    assert.ok(launcher, "the launcher process is found");
    await first.fire("workshop_list", {});
    const probe = await waitFor("a video to be measured in a child", () =>
      processes().find((p) => p.ppid === launcher.pid && p.exe.endsWith("/velmoran-video-probe")), 60000);
    // Nothing else waits for it: the page's other commands answer.
    assert.equal((await first.invoke("app_version", {})).value, "1.5.4");
    assert.ok(Array.isArray((await first.invoke("backgrounds_list", {})).value));
    assert.ok(alive(probe.pid), "still measuring");

    await first.fire("win_close", {}).catch(() => undefined); // the window may go before the call returns
    await waitFor("the window to leave the screen", () => !windowShown(launcher.pid), 10000);
    const next = startPlain(dir);
    cleanup.push(() => kill(next.child.pid));
    let endedEarly = null;
    next.ended.then((e) => (endedEarly = e));
    await waitFor("the closed launcher to end", () => !alive(launcher.pid), 60000);
    assert.ok(!alive(probe.pid), "its measuring child is gone too");
    // The start made while it closed did not give up: it takes the folder (the closed launcher took its
    // socket away before it ended), so a further one rings it.
    await waitFor("the waiting launcher to take the folder", () => endedEarly !== null || existsSync(join(dataFolder(dir), ".velmoran-launcher.sock")), 30000);
    assert.equal(endedEarly, null, "the start made while the launcher closed runs");
    const third = startPlain(dir);
    assert.deepEqual(await endOf(third), { code: 3, signal: null });
    assert.equal(endedEarly, null, "the start made while the launcher closed runs");
    next.child.kill("SIGTERM");
    await next.ended;
    await first.close();
  });

  await check("a link, a folder or a pipe at the data folder's lock or socket name is replaced: a second start meets the first and ends", async () => {
    const lock = ".velmoran-launcher.lock";
    const sock = ".velmoran-launcher.sock";
    const linkTo = (target) => (at, elsewhere) => {
      writeFileSync(join(elsewhere, "file"), "kept");
      symlinkSync(target(elsewhere), at);
    };
    const folder = (at) => writeFileSync(join(mkdirSync(join(at, "inner"), { recursive: true }), "file"), "x");
    const cases = [
      ["a link to a file at the lock's name", lock, linkTo((elsewhere) => join(elsewhere, "file"))],
      ["a link to a folder at the lock's name", lock, linkTo((elsewhere) => elsewhere)],
      ["a folder at the lock's name", lock, folder],
      ["a folder at the socket's name", sock, folder],
      ["a pipe at the socket's name", sock, (at) => execFileSync("mkfifo", [at])],
    ];
    for (const [i, [what, name, make]] of cases.entries()) {
      const dir = join(home, `taken-${i}`);
      const data = dataFolder(dir);
      const elsewhere = join(dir, "elsewhere");
      mkdirSync(data, { recursive: true });
      mkdirSync(elsewhere, { recursive: true });
      make(join(data, name), elsewhere);

      const first = startPlain(dir);
      cleanup.push(() => kill(first.child.pid));
      await waitFor(`${what}: the first launcher's socket`, () => lstatSync(join(data, sock), { throwIfNoEntry: false })?.isSocket(), 30000);
      assert.ok(lstatSync(join(data, lock)).isFile(), `${what}: the lock file`);
      const second = startPlain(dir);
      assert.deepEqual(await endOf(second), { code: 3, signal: null }, `${what}: the second start`);
      assert.ok(alive(first.child.pid), `${what}: the first launcher runs on`);
      if (existsSync(join(elsewhere, "file"))) assert.equal(readFileSync(join(elsewhere, "file"), "utf8"), "kept", `${what}: the link's target`);
      first.child.kill("SIGTERM");
      await first.ended;
    }
  });

  await check("a launcher killed while its game runs: the game writes on; the next launcher's Play is answered \"Игра уже запущена\" until the game ends", async () => {
    const dir = join(home, "killed");
    rmSync(gameMayWrite, { force: true });
    rmSync(gameWrote, { force: true });
    rmSync(gameMayEnd, { force: true });
    const first = await openDriven(dir);
    cleanup.push(() => first.close());
    assert.equal((await first.invoke("auth_login", { nick: "Player", password: "demo" })).value.ok, true);
    assert.deepEqual((await first.invoke("game_launch", {})).value, { ok: true });
    const [game] = await waitFor("the game to run", () => {
      const games = gamesOf(dir);
      return games.length ? games : null;
    }, 180000);

    const launcher = first.process;
    assert.ok(launcher, "the launcher process is found");
    kill(launcher.pid);
    await waitFor("the launcher to be gone", () => !alive(launcher.pid), 10000);
    await first.close();
    assert.ok(alive(game.pid), "the game goes on without its launcher");
    // Its output has no reader any more: it is lost, and the game runs on.
    writeFileSync(gameMayWrite, "");
    await waitFor("the game to have written", () => existsSync(gameWrote), 20000);
    assert.ok(alive(game.pid), "the game writes on without its launcher");

    const next = await openDriven(dir);
    cleanup.push(() => next.close());
    assert.equal((await next.invoke("store_get", {})).value.auth.nick, "Player");
    assert.deepEqual((await next.invoke("game_launch", {})).value, { ok: false, error: "Игра уже запущена" });
    assert.deepEqual(gamesOf(dir).map((p) => p.pid), [game.pid], "one game in the folder");

    // The game ends: the folder is free, and Play is accepted; its game is the only one.
    writeFileSync(gameMayEnd, "");
    await waitFor("the game to end", () => !alive(game.pid), 20000);
    rmSync(gameMayEnd);
    assert.deepEqual((await next.invoke("game_launch", {})).value, { ok: true });
    const [again] = await waitFor("the next game to run", () => {
      const games = gamesOf(dir);
      return games.length ? games : null;
    }, 180000);
    assert.deepEqual(gamesOf(dir).map((p) => p.pid), [again.pid]);
    writeFileSync(gameMayEnd, "");
    await waitFor("that game to end", () => !alive(again.pid), 20000);
    await next.close();
  });
} catch (e) {
  results.push(["start", "FAIL"]);
  console.log(`FAIL start: ${e.stack ?? e}`);
} finally {
  for (const step of cleanup.reverse()) await Promise.resolve().then(step).catch(() => undefined);
  writeFileSync(gameMayWrite, "");
  writeFileSync(gameMayEnd, "");
  await tearDown(world, home);
}

const failed = results.filter(([, r]) => r !== "ok");
console.log(`${results.length - failed.length}/${results.length} passed`);
process.exit(failed.length ? 1 : 0);
