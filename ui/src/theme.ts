// The page's colours: the default palette, one palette per background category, the theme the
// workshop editor starts from, and the writing of a palette into the root's custom properties.
import type { UserTheme } from "./types";

export const PALETTE_KEYS = [
  "bg",
  "panel",
  "panel2",
  "line",
  "line2",
  "line3",
  "chip",
  "chipHover",
  "accent",
  "accentHover",
  "accentSoft",
  "cyan",
] as const;

export type PaletteKey = (typeof PALETTE_KEYS)[number];
export type Palette = Record<PaletteKey, string>;

export const DEFAULT_PALETTE: Palette = {
  bg: "#0b0c10",
  panel: "#0d0f14",
  panel2: "#13151b",
  line: "#1c202b",
  line2: "#222632",
  line3: "#2e3444",
  chip: "#13151b",
  chipHover: "#191c24",
  accent: "#10b981",
  accentHover: "#0ea572",
  accentSoft: "rgba(16, 185, 129, 0.14)",
  cyan: "#10b981",
};

export const CATEGORY_PALETTES: Readonly<Record<string, Palette>> = {
  Космос: {
    bg: "#070a12",
    panel: "#0a0e18",
    panel2: "#0d1220",
    line: "#161c2c",
    line2: "#1d2537",
    line3: "#273142",
    chip: "#111726",
    chipHover: "#18202f",
    accent: "#3d6cf0",
    accentHover: "#4d7cf8",
    accentSoft: "rgba(61, 108, 240, 0.16)",
    cyan: "#4fc3e8",
  },
  Пустоши: {
    bg: "#120c07",
    panel: "#17100a",
    panel2: "#1d140c",
    line: "#2a1d12",
    line2: "#352618",
    line3: "#432f1e",
    chip: "#1a120b",
    chipHover: "#241a11",
    accent: "#d97a2b",
    accentHover: "#e88a37",
    accentSoft: "rgba(217, 122, 43, 0.16)",
    cyan: "#e0a45c",
  },
  Город: {
    bg: "#080b12",
    panel: "#0b0f18",
    panel2: "#0e131e",
    line: "#171e2b",
    line2: "#1f2836",
    line3: "#2a3546",
    chip: "#121824",
    chipHover: "#1a2231",
    accent: "#e0417f",
    accentHover: "#ee4f8d",
    accentSoft: "rgba(224, 65, 127, 0.16)",
    cyan: "#45c7f0",
  },
  Природа: {
    bg: "#0b0d09",
    panel: "#0f120c",
    panel2: "#131710",
    line: "#1c2218",
    line2: "#242c1f",
    line3: "#303a29",
    chip: "#141a11",
    chipHover: "#1c2417",
    accent: "#d99a2b",
    accentHover: "#e8a838",
    accentSoft: "rgba(217, 154, 43, 0.16)",
    cyan: "#8fc45e",
  },
  Create: {
    bg: "#100d0a",
    panel: "#16120d",
    panel2: "#1b1611",
    line: "#282017",
    line2: "#33291d",
    line3: "#403425",
    chip: "#1a150f",
    chipHover: "#241d14",
    accent: "#c4963e",
    accentHover: "#d6a54a",
    accentSoft: "rgba(196, 150, 62, 0.16)",
    cyan: "#d8b464",
  },
};

export const NEW_THEME: UserTheme = {
  name: "Моя тема",
  author: "",
  bgId: null,
  bg: "#0a0c0f",
  panel: "#0d1116",
  panel2: "#10141a",
  line: "#1b2128",
  line2: "#232a31",
  line3: "#2c343d",
  chip: "#14181d",
  chipHover: "#1a2026",
  accent: "#2f6fed",
  accentHover: "#3b82f6",
  accentSoft: "rgba(47, 111, 237, 0.14)",
  cyan: "#35b6d9",
};

// The default palette overlaid with the named category's; an unknown or empty category (compared
// exactly, case included) gives the default palette.
export function categoryPalette(category?: string | null): Palette {
  const own = category ? Object.prototype.hasOwnProperty.call(CATEGORY_PALETTES, category) : false;
  return own ? { ...DEFAULT_PALETTE, ...CATEGORY_PALETTES[category as string] } : { ...DEFAULT_PALETTE };
}

// The user theme's colours, each empty one taken from the default palette; nothing without a theme.
export function themeColours(theme?: Partial<Record<PaletteKey, unknown>> | null): Palette | null {
  if (!theme) return null;
  const out = { ...DEFAULT_PALETTE };
  for (const key of PALETTE_KEYS) {
    const value = theme[key];
    if (typeof value === "string" && value !== "") out[key] = value;
  }
  return out;
}

// Custom property and the palette key it takes its value from, in the order they are written.
const PROPERTIES: ReadonlyArray<readonly [string, PaletteKey]> = [
  ["--bg", "bg"],
  ["--panel", "panel"],
  ["--panel-2", "panel2"],
  ["--line", "line"],
  ["--line-2", "line2"],
  ["--line-3", "line3"],
  ["--chip", "chip"],
  ["--chip-hover", "chipHover"],
  ["--accent", "accent"],
  ["--accent-hover", "accentHover"],
  ["--accent-soft", "accentSoft"],
  ["--blue", "accent"],
  ["--blue-2", "accent"],
  ["--cyan", "cyan"],
];

// Writes all fourteen properties into the root element's inline style, over the stylesheet's :root.
export function applyTheme(palette: Palette): void {
  const style = document.documentElement.style;
  for (const [property, key] of PROPERTIES) style.setProperty(property, palette[key]);
}

// The colours in force: the user theme's, else the palette of the current background's category.
export function chooseColours(
  userTheme: UserTheme | null | undefined,
  backgroundId: string | undefined,
  backgrounds: ReadonlyArray<{ id: string; category: string }>,
): Palette {
  return themeColours(userTheme) ?? categoryPalette(backgrounds.find((b) => b.id === backgroundId)?.category);
}
