// The workshop's data rules: categories, the editor's colour fields, the browse filter and the
// item a publish sends. The native theme record has no category; the page carries it in its own
// theme objects, so works read back from the list fall under "Прочее".
import { NEW_THEME, PALETTE_KEYS, type PaletteKey } from "../../theme";
import type { UserTheme, WorkshopItem } from "../../types";

export type PageTheme = UserTheme & { category?: string };

export const ALL = "Все";
export const OTHER = "Прочее";
export const DEFAULT_EDITOR_CATEGORY = "Тёмные";
export const WORKSHOP_CATEGORIES = [ALL, "Тёмные", "Неон", "Природа", "Ретро", OTHER] as const;
export const THEME_CATEGORIES = WORKSHOP_CATEGORIES.filter((c) => c !== ALL);

export const ANONYMOUS_AUTHOR = "Игрок";

// The longest theme name the launcher stores (its bound for a theme's name, which a work's title
// shares): the name field stops there, so the page never sends a name the store refuses. The field
// counts UTF-16 units, never fewer than the characters the launcher counts.
export const THEME_NAME_MAX_CHARS = 100;

// The editor's pickers in order; the soft accent comes last.
export const COLOUR_FIELDS: ReadonlyArray<{ key: PaletteKey; label: string }> = [
  { key: "bg", label: "Фон окна" },
  { key: "panel", label: "Панель" },
  { key: "panel2", label: "Панель 2" },
  { key: "line", label: "Линия" },
  { key: "line2", label: "Линия 2" },
  { key: "line3", label: "Линия 3" },
  { key: "chip", label: "Чипы" },
  { key: "chipHover", label: "Чипы (hover)" },
  { key: "accent", label: "Акцент" },
  { key: "accentHover", label: "Акцент (hover)" },
  { key: "cyan", label: "Доп. цвет" },
  { key: "accentSoft", label: "Акцент (мягкий)" },
];

// A colour input only takes "#rrggbb"; anything else (rgba, names, empty) shows as black.
export function pickerColour(value: string | null | undefined): string {
  const text = (value ?? "").trim();
  return /^#[0-9a-fA-F]{6}$/.test(text) ? text : "#000000";
}

export function themeCategory(theme: UserTheme | null | undefined): string {
  const category = (theme as PageTheme | null | undefined)?.category;
  return typeof category === "string" && category !== "" ? category : OTHER;
}

export function workCategory(work: WorkshopItem): string {
  return themeCategory(work.theme);
}

export function shownWorks(works: readonly WorkshopItem[], search: string, filter: string): WorkshopItem[] {
  const needle = search.toLowerCase();
  return works.filter(
    (w) =>
      (w.title.toLowerCase().includes(needle) || w.author.toLowerCase().includes(needle)) &&
      (filter === ALL || workCategory(w) === filter),
  );
}

// The editor starts from the user theme, else from the new-theme template, signed by the player.
export function editorStart(userTheme: UserTheme | null, nick: string): { theme: UserTheme; category: string } {
  const source: PageTheme = userTheme ?? NEW_THEME;
  const theme: UserTheme = { name: source.name, author: nick, bgId: source.bgId ?? null } as UserTheme;
  for (const key of PALETTE_KEYS) theme[key] = source[key];
  const category = (source as PageTheme).category;
  return {
    theme,
    category: category && (THEME_CATEGORIES as readonly string[]).includes(category) ? category : DEFAULT_EDITOR_CATEGORY,
  };
}

// The theme as applied and published: its fifteen members in record order, then the category.
export function withCategory(theme: UserTheme, category: string): PageTheme {
  const out = { name: theme.name, author: theme.author, bgId: theme.bgId ?? null } as PageTheme;
  for (const key of PALETTE_KEYS) out[key] = theme[key];
  out.category = category;
  return out;
}

// The native side assigns the id and the time, and signs an anonymous work as "Игрок" itself too.
export function publishItem(theme: UserTheme, category: string, nick: string): WorkshopItem {
  return {
    id: "",
    title: theme.name,
    author: nick || ANONYMOUS_AUTHOR,
    description: "Пользовательская тема",
    theme: withCategory(theme, category),
    preview: null,
    likes: 0,
    downloads: 0,
    created: 0,
    installed: false,
    liked: false,
  };
}
