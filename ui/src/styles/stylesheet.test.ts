// @vitest-environment jsdom
// The stylesheet is a contract by name: with the components (class names), with the theme (the
// custom properties it overwrites) and with itself (animations naming keyframes). A typo in any
// of them fails silently in the page, so these checks read the sources.
import { describe, expect, it } from "vitest";
import { EFFECTS } from "../home/BackgroundEffects";
import { applyTheme, DEFAULT_PALETTE } from "../theme";

// The sources as written (the test runner blanks stylesheets that are imported). The module name
// is built at run time: the page's type checking knows nothing of the runner's file system.
const fs: { readFileSync(file: URL, encoding: "utf8"): string } = await import(/* @vite-ignore */ ["node", "fs"].join(":"));
const read = (name: string) => fs.readFileSync(new URL(name, import.meta.url), "utf8");
const baseCss = read("./base.css");
const dialogsCss = read("./dialogs.css");
const effectsCss = read("./effects.css");
const indexHtml = read("../../index.html");

interface Block {
  prelude: string; // selector list or at-rule head; "" at the top
  decls: Array<[string, string]>;
  children: Block[];
  statements: string[]; // at-rules without a block (@import)
}

// A small reader for our own sources: comments, quoted text and parentheses (data URLs hold
// ";" and ":") are respected; nothing more of CSS syntax is needed.
function parseCss(source: string): Block {
  const text = source.replace(/\/\*[\s\S]*?\*\//g, "");
  const root: Block = { prelude: "", decls: [], children: [], statements: [] };
  const stack = [root];
  let buf = "";
  let quote = "";
  let parens = 0;
  const flush = () => {
    const item = buf.trim();
    buf = "";
    if (!item) return;
    const top = stack[stack.length - 1];
    if (item.startsWith("@")) top.statements.push(item);
    else {
      const colon = item.indexOf(":");
      if (colon < 0) throw new Error(`not a declaration: ${item}`);
      top.decls.push([item.slice(0, colon).trim(), item.slice(colon + 1).trim()]);
    }
  };
  for (const ch of text) {
    if (quote) {
      if (ch === quote) quote = "";
      buf += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      buf += ch;
    } else if (ch === "(" || ch === ")") {
      parens += ch === "(" ? 1 : -1;
      buf += ch;
    } else if (parens > 0) {
      buf += ch;
    } else if (ch === "{") {
      const block: Block = { prelude: buf.trim().replace(/\s+/g, " "), decls: [], children: [], statements: [] };
      buf = "";
      stack[stack.length - 1].children.push(block);
      stack.push(block);
    } else if (ch === "}") {
      flush();
      stack.pop();
      if (stack.length === 0) throw new Error("unbalanced }");
    } else if (ch === ";") {
      flush();
    } else {
      buf += ch;
    }
  }
  if (stack.length !== 1 || quote || parens) throw new Error("unterminated block, string or parenthesis");
  return root;
}

function* walk(block: Block): Generator<Block> {
  for (const child of block.children) {
    yield child;
    if (!child.prelude.startsWith("@keyframes")) yield* walk(child);
  }
}

const sheets = { base: parseCss(baseCss), dialogs: parseCss(dialogsCss), effects: parseCss(effectsCss) };
const all = Object.values(sheets);

const styleRules = (sheet: Block) => [...walk(sheet)].filter((b) => !b.prelude.startsWith("@"));

function classesIn(sheet: Block): Set<string> {
  const out = new Set<string>();
  for (const rule of styleRules(sheet)) for (const m of rule.prelude.matchAll(/\.([A-Za-z_][\w-]*)/g)) out.add(m[1]);
  return out;
}

function keyframes(): Set<string> {
  const out = new Set<string>();
  for (const sheet of all)
    for (const b of walk(sheet)) {
      const m = /^@keyframes\s+(\S+)$/.exec(b.prelude);
      if (m) out.add(m[1]);
    }
  return out;
}

const NOT_A_NAME =
  /^(?:[-+]?[\d.]+m?s|[-+]?[\d.]+|infinite|linear|ease|ease-in|ease-out|ease-in-out|step-start|step-end|normal|reverse|alternate|alternate-reverse|none|forwards|backwards|both|running|paused|[\w-]+\(.*\))$/;

// Keyframe names that `animation` and `animation-name` declarations use, with their selectors.
function animationsUsed(): Array<[selector: string, name: string]> {
  const out: Array<[string, string]> = [];
  for (const sheet of all)
    for (const rule of styleRules(sheet))
      for (const [prop, value] of rule.decls) {
        if (prop !== "animation" && prop !== "animation-name") continue;
        for (const one of value.split(/,(?![^(]*\))/)) {
          const names = (one.trim().match(/[\w-]+\([^)]*\)|\S+/g) ?? []).filter((t) => !NOT_A_NAME.test(t));
          for (const name of names) out.push([rule.prelude, name]);
        }
      }
  return out;
}

describe("custom properties", () => {
  const root = styleRules(sheets.base).find((r) => r.prelude === ":root")!;
  const declared = new Map(root.decls.filter(([p]) => p.startsWith("--")));

  it("start at the theme's default palette, except --blue-2 at the accent's hover shade", () => {
    document.documentElement.removeAttribute("style");
    applyTheme(DEFAULT_PALETTE);
    const written = document.documentElement.style;
    expect(written.length).toBe(14);
    const squeeze = (v: string) => v.replace(/\s+/g, "");
    for (let i = 0; i < written.length; i++) {
      const name = written.item(i);
      const want = name === "--blue-2" ? DEFAULT_PALETTE.accentHover : written.getPropertyValue(name);
      expect(declared.has(name), `${name} missing from :root`).toBe(true);
      expect(squeeze(declared.get(name)!), name).toBe(squeeze(want));
    }
    // The splash shows --blue-2 apart from the accent; the first application joins them.
    expect(declared.get("--blue-2")).toBe("#0ea572");
    expect(written.getPropertyValue("--blue-2")).toBe(DEFAULT_PALETTE.accent);
    document.documentElement.removeAttribute("style");
  });

  it("keep the values of the default palette's own texts", () => {
    expect(declared.get("--accent-soft")).toBe(DEFAULT_PALETTE.accentSoft);
    expect(declared.get("--panel-2")).toBe(DEFAULT_PALETTE.panel2);
    expect(declared.get("--chip-hover")).toBe(DEFAULT_PALETTE.chipHover);
  });

  it("hold the colours no theme changes", () => {
    expect(Object.fromEntries(["--txt", "--txt-2", "--txt-3", "--green", "--red"].map((p) => [p, declared.get(p)]))).toEqual({
      "--txt": "#f3f4f6",
      "--txt-2": "#9ca3af",
      "--txt-3": "#6b7280",
      "--green": "#10b981",
      "--red": "#ef4444",
    });
  });

  it("are all defined wherever they are used", () => {
    const missing: string[] = [];
    for (const sheet of all)
      for (const rule of styleRules(sheet))
        for (const [, value] of rule.decls)
          for (const m of value.matchAll(/var\((--[\w-]+)\s*(,)?/g)) if (!declared.has(m[1]) && !m[2]) missing.push(`${rule.prelude}: ${m[1]}`);
    expect(missing).toEqual([]);
  });
});

describe("animations", () => {
  const defined = keyframes();

  it("name only keyframes that exist", () => {
    const used = animationsUsed();
    expect(used.length).toBeGreaterThan(20);
    expect(used.filter(([, name]) => !defined.has(name))).toEqual([]);
  });

  it("define the component animations and every particle motion", () => {
    const names = [
      ...["bootSlide", "veilFadeIn", "modalPopIn", "dockSlideUp", "slideDown", "spin"],
      ...["fx-twinkle", "fx-fall", "fx-pulse", "fx-rise", "fx-sway", "fx-leaf-fall", "fx-flash", "fx-mist-drift"],
      ...["fx-petal-fall", "fx-shimmer-blink", "fx-bird-fly", "fx-firefly-blink", "fx-snow-fall", "fx-heat-wave"],
      ...["fx-dust-drift", "fx-mote-float", "fx-windows-blink", "fx-fog-move"],
    ];
    expect(names.filter((n) => !defined.has(n))).toEqual([]);
  });

  it("move every particle class the effects draw", () => {
    const drawn = new Set(Object.values(EFFECTS).flatMap((groups) => groups.map((g) => g.className)));
    expect(drawn.size).toBe(18);
    const animated = new Map(animationsUsed().map(([selector, name]) => [selector, name]));
    for (const cls of drawn) {
      const name = animated.get(`.${cls}`);
      expect(name, cls).toBeDefined();
      expect(defined.has(name!), `${cls}: ${name}`).toBe(true);
    }
  });
});

describe("class families", () => {
  const families: Array<[family: string, sheet: keyof typeof sheets, classes: string]> = [
    [
      "window frame",
      "base",
      `boot boot-brand boot-bar shell titlebar titlebar-left brand-dot titlebar-label titlebar-right winbtns winbtn
       danger body view-switch sidebar sidebar-servers server-chip active avatar-wrap avatar avatar-face avatar-logout
       stage hero hero-bg hero-shade hero-top-meta hero-chip still hero-chip-backdrop hero-bottom hero-copy hero-sub hero-specs hero-spec
       playbar playbar-actions progress-wrap progress-text progress-bar play-btn busy live icon-btn toast
       update-banner side-tip side-tip-arrow`,
    ],
    ["shared controls", "base", "mini-btn primary spin update-status ok err update-available"],
    ["dialog frame", "base", "modal-veil modal-center modal wide xwide modal-head modal-title modal-close modal-body"],
    [
      "login screen",
      "base",
      `login-veil login-hero login-dock-bottom login-dock-wrap login-mode-tabs login-mode-btn login-dock-form
       login-dock-field login-dock-input short login-dock-btn login-dock-error`,
    ],
    [
      "background effects",
      "effects",
      `fx fx-star fx-rain fx-glow-pulse fx-spark fx-band fx-leaf fx-flash fx-mist fx-petal fx-shimmer fx-bird
       fx-firefly fx-snow fx-heat fx-dust fx-mote fx-windows fx-fog`,
    ],
    [
      "settings dialog",
      "dialogs",
      `st-shell st-side st-side-title st-nav st-nav-item active st-side-foot st-main st-head st-close st-content
       st-group st-field st-field-top st-range st-input mono st-row st-switch on st-btn primary ghost st-actions
       st-inline st-disk danger st-hint st-mono st-update`,
    ],
    [
      "profile and skin dialog",
      "dialogs",
      `sk-shell sk-side sk-side-top sk-stage sk-badge sk-name sk-main sk-body sk-block sk-label sk-seg active
       sk-drop drag sk-foot sk-reset skin-empty form-error`,
    ],
    [
      "background dock",
      "dialogs",
      `bg-dock-veil bg-dock bg-dock-head bg-dock-title bg-head-right bg-tabs active bg-dock-strip bg-dock-card
       bg-thumb-ph bg-tile-shade bg-active-pill bg-del-btn bg-tile-title bg-dock-add`,
    ],
    [
      "workshop",
      "dialogs",
      `ws-tabs ws-tab active ws-search ws-cats ws-cat ws-count ws-gallery ws-item installed ws-item-preview
       ws-item-bg ws-item-badge ws-item-info ws-item-author ws-item-foot ws-like liked ws-install ws-uninstall
       ws-empty ws-layout ws-editor ws-side ws-row ws-field ws-colors ws-color ws-bg-block ws-bg-title ws-bg-list
       ws-bg-tile ws-bg-add ws-bg-check ws-preview ws-prev-bg ws-mini in-card ws-mini-title ws-mini-winbtns
       ws-mini-body ws-mini-side avatar logout gap ws-mini-hero ws-mini-play srv ws-mini-srv ok ws-mini-btn
       ws-mini-icons ws-prev-hint ws-actions ws-status ws-note ws-mini-mark ws-mini-name ws-mini-win ws-mini-sq
       ws-mini-main ws-mini-dot ws-bg-swatch ws-bg-pic ws-bg-label`,
    ],
  ];

  it.each(families)("%s: every class is styled in %s.css", (_family, sheet, list) => {
    const present = classesIn(sheets[sheet]);
    expect(list.split(/\s+/).filter((c) => c && !present.has(c))).toEqual([]);
  });
});

describe("typeface and document", () => {
  it("loads Inter's four weights from the page's own files only", async () => {
    const faces = all.flatMap((s) => [...walk(s)].filter((b) => b.prelude === "@font-face"));
    const decl = (b: Block, p: string) => b.decls.find(([name]) => name === p)?.[1];
    expect(faces.map((f) => [decl(f, "font-family"), decl(f, "font-weight"), decl(f, "font-style")])).toEqual(
      ["400", "600", "700", "800"].map((w) => ['"Inter"', w, "normal"]),
    );
    expect(faces.every((f) => decl(f, "font-display") === "swap" && decl(f, "unicode-range") === undefined)).toBe(true);

    const urls = [baseCss, dialogsCss, effectsCss].flatMap((css) => [...css.matchAll(/url\(\s*["']?([^"')]+)/g)].map((m) => m[1]));
    // No other host: a reference is a package or relative file, or inline data.
    expect(urls.filter((u) => /^[a-z][a-z0-9+.-]*:/i.test(u) && !u.startsWith("data:"))).toEqual([]);
    expect(urls.filter((u) => u.startsWith("//"))).toEqual([]);
    // Every font file resolves: the build would otherwise leave the reference as it is.
    for (const f of faces) {
      const src = /url\("([^"]+)"\)\s+format\("woff2"\)$/.exec(decl(f, "src") ?? "");
      expect(src, decl(f, "src")).not.toBeNull();
      await expect(import(/* @vite-ignore */ `${src![1]}?url`)).resolves.toBeDefined();
    }
  });

  it("draws text in Inter before the system faces", () => {
    const body = styleRules(sheets.base).find((r) => r.prelude === "body")!;
    expect(new Map(body.decls).get("font-family")).toBe('Inter, "Segoe UI", system-ui, sans-serif');
  });

  it("is a Russian document with one empty root and no inline script or style", () => {
    const doc = new DOMParser().parseFromString(indexHtml, "text/html");
    expect(doc.documentElement.lang).toBe("ru");
    expect(doc.title).toBe("Velmoran Launcher");
    expect(doc.querySelector('meta[name="viewport"]')?.getAttribute("content")).toBe("width=device-width, initial-scale=1.0");
    expect(doc.body.innerHTML.trim()).toBe('<div id="root"></div>');
    const scripts = Array.from(doc.querySelectorAll("script"));
    expect(scripts.map((s) => [s.type, s.textContent?.trim(), doc.head.contains(s)])).toEqual([["module", "", true]]);
    expect(doc.querySelectorAll("style, [style]").length).toBe(0);
  });
});
