// The web view's own video decoders as the judge of the launcher's video check, in the real launcher
// window under Xvfb against the test world:
//   node video_decoder_test.mjs --launcher <test executable> --webdriver <WebKitWebDriver>
//                               --world <velmoran-world> --videos <velmoran-test-videos>
// The videos are crafted from real encoder output (velmoran-test-videos, which also prints what the
// launcher's check measures of each): a plain 64×64 VP9 clip; the same with a second key frame of
// 7680×4320 behind 16 zero bytes in its first block, and in block 60 of 90; the clip at pixel aspect
// ratios of 100/1 and 5/4. Each is played in the page, its videoWidth and videoHeight read at its
// metadata and at every resize to its end: the size the page sees is the size the check measured, and
// the launcher lists exactly the files measured within the bounds. The chosen background, the block-60
// file, plays behind the home screen at 64×64.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { check, launcherWindow, options, runChecks, waitFor } from "./harness.mjs";

const opt = options;
const home = mkdtempSync(join(tmpdir(), "velmoran-decoders-"));
// The page's guard and the check hold a video to these (src/personal/video_check.h).
const MAX_SIDE = 4096;
const MAX_PIXELS = 3840 * 2176;
const pastBounds = ({ width, height }) => width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS;

// ---------------------------------------------------------------- the videos, and the check's word
const made = join(home, "made");
const measured = Object.fromEntries(
  execFileSync(opt.videos, [made], { encoding: "utf8" })
    .trim()
    .split("\n")
    .map((line) => {
      const [name, kind, width, height] = line.split(" ");
      return [name, { kind, width: Number(width), height: Number(height) }];
    }),
);
const NAMES = Object.keys(measured);
const CHOSEN = "second-frame-60.webm";

// A signed-in player whose backgrounds folder holds every video, the block-60 one current.
const data = join(home, "data", "community.velmoran.launcher");
mkdirSync(join(data, "backgrounds"), { recursive: true, mode: 0o700 });
writeFileSync(
  join(data, "launcher.json"),
  JSON.stringify({ settings: { nickname: "Player", backgroundId: `u:${CHOSEN}` }, auth: { token: "token-1", nick: "Player", uuid: "uuid-1" } }),
  { mode: 0o600 },
);
for (const name of NAMES) writeFileSync(join(data, "backgrounds", name), readFileSync(join(made, name)));

// ---------------------------------------------------------------- the launcher
const win = launcherWindow(opt, home, 6400 + (process.pid % 1000));
const { wd, run } = win;
const invoke = (cmd, args = {}) =>
  run(`window.__velmoran.invoke(arguments[0], arguments[1]).then((v) => done({ value: v }), (e) => done({ rejected: e }));`, cmd, args);

// Every size a <video> takes in the page (its videoWidth × videoHeight at its metadata and at every
// resize) while it plays the bytes from start to end, as "W×H", each once.
const SIZES_SEEN = `
  const sizes = new Set();
  const note = () => { if (v.videoWidth > 0) sizes.add(v.videoWidth + "×" + v.videoHeight); };
  for (const event of ["loadedmetadata", "resize", "timeupdate"]) v.addEventListener(event, note);`;
const playedSizes = (name) =>
  run(
    `const v = document.createElement("video");
     v.muted = true;
     v.style.cssText = "position:fixed;left:0;top:0;width:64px;height:64px;z-index:2147483647";
     ${SIZES_SEEN}
     v.addEventListener("ended", () => { note(); v.remove(); done({ sizes: [...sizes] }); });
     v.addEventListener("error", () => { v.remove(); done({ error: v.error && v.error.code, sizes: [...sizes] }); });
     v.src = arguments[0];
     document.body.appendChild(v);
     v.play().catch(() => undefined);`,
    "data:video/webm;base64," + readFileSync(join(made, name)).toString("base64"),
  );

await runChecks(async () => {
  await win.open();
  await wd("POST", `/session/${win.session}/timeouts`, { script: 60000 });

  for (const name of NAMES) {
    await check(`${name}: the page sees the size the check measured (${measured[name].kind} ${measured[name].width}×${measured[name].height})`, async () => {
      const played = await playedSizes(name);
      console.log(`     played at ${played.sizes.join(", ")}${played.error ? `; error ${played.error}` : ""}`);
      assert.equal(played.error, undefined, "the web view plays it to its end");
      const m = measured[name];
      assert.notEqual(m.kind, "unreadable");
      assert.deepEqual(played.sizes, [`${m.width}×${m.height}`]);
      assert.equal(m.kind === "too-large", pastBounds(m));
    });
  }

  await check("the launcher lists exactly the videos measured within the bounds; the plain clip and the crafted blocks among them", async () => {
    // Each video is measured on the launcher's own thread: listed once none is pending.
    await waitFor("every video measured", async () => {
      for (const name of NAMES) if ((await invoke("background_pending", { id: `u:${name}` })).value) return false;
      return true;
    }, 60000);
    const listed = (await invoke("backgrounds_list")).value.map((e) => e.id.slice(2)).filter((name) => NAMES.includes(name)).sort();
    const fits = NAMES.filter((name) => measured[name].kind === "fits").sort();
    assert.deepEqual(listed, fits);
    for (const name of ["plain.webm", "second-frame-1.webm", "second-frame-60.webm", "aspect-5-4.webm"]) assert.ok(listed.includes(name), `${name} is kept`);
    assert.ok(!listed.includes("aspect-100.webm"), "the 100/1 clip is refused");
  });

  await check(`the chosen ${CHOSEN} plays behind the home screen at 64×64 past block 60`, async () => {
    await waitFor("the hero's video", () => run(`const v = document.querySelector("video.hero-bg"); done(!!v && v.readyState >= 1)`), 30000);
    const seen = await run(
      `const v = document.querySelector("video.hero-bg");
       ${SIZES_SEEN}
       note();
       // Past block 60 (2.36 s) and on: till it has played three seconds more, or ended or looped.
       let last = v.currentTime;
       let played = 0;
       const tick = () => {
         note();
         const t = v.currentTime;
         played += t >= last ? t - last : t;
         last = t;
         if (played >= 4 || v.ended) done({ sizes: [...sizes], src: v.currentSrc.slice(0, 16) });
         else setTimeout(tick, 50);
       };
       tick();`,
    );
    console.log(`     played at ${seen.sizes.join(", ")}`);
    assert.equal(seen.src, "data:video/webm;");
    assert.deepEqual(seen.sizes, ["64×64"]);
  });
}, win.close);
