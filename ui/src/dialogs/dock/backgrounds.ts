// How the dock names and sorts backgrounds.
import type { BackgroundEntry } from "../../types";

// The two built-in pictures are unpacked among the player's own backgrounds, so the native list
// files them as own ones; the dock still shows them under their names and as standard.
export const BUILTIN_BACKGROUND_NAMES: Readonly<Record<string, string>> = {
  sunrise: "Вокзал на закате",
  sunset: "Закат с птицами",
};

function key(entry: BackgroundEntry): string {
  return entry.name.trim().toLowerCase();
}

export function backgroundTitle(entry: BackgroundEntry): string {
  return Object.hasOwn(BUILTIN_BACKGROUND_NAMES, key(entry)) ? BUILTIN_BACKGROUND_NAMES[key(entry)] : entry.name;
}

export function isStandardBackground(entry: BackgroundEntry): boolean {
  return entry.builtin || Object.hasOwn(BUILTIN_BACKGROUND_NAMES, key(entry));
}

export type DockTab = "all" | "builtin" | "custom";

export function inTab(entry: BackgroundEntry, tab: DockTab): boolean {
  if (tab === "all") return true;
  return isStandardBackground(entry) === (tab === "builtin");
}
