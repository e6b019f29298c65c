// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { DEFAULT_PALETTE, NEW_THEME, applyTheme, categoryPalette, chooseColours, themeColours } from "./theme";
import type { UserTheme } from "./types";

const written = () => {
  const s = document.documentElement.style;
  return Array.from({ length: s.length }, (_, i) => [s.item(i), s.getPropertyValue(s.item(i))]);
};
const emptyTheme: UserTheme = { ...NEW_THEME, bg: "", panel: "", panel2: "", line: "", line2: "", line3: "",
  chip: "", chipHover: "", accent: "", accentHover: "", accentSoft: "", cyan: "" };
const city = [{ id: "b:city.png", category: "Город" }, { id: "u:mine.png", category: "Свои" }];

describe("palettes", () => {
  it("overlays the category palette on the default one, compared exactly", () => {
    expect(categoryPalette("Город").accent).toBe("#e0417f");
    for (const none of [undefined, null, "", "город", "Свои", "toString", "__proto__"])
      expect(categoryPalette(none)).toEqual(DEFAULT_PALETTE);
  });

  it("takes each empty colour of a user theme from the default palette", () => {
    expect(themeColours(null)).toBeNull();
    expect(themeColours(undefined)).toBeNull();
    expect(themeColours(emptyTheme)).toEqual(DEFAULT_PALETTE);
    const noAccent = themeColours({ ...NEW_THEME, accent: "" })!;
    expect(noAccent.accent).toBe("#10b981");
    expect(noAccent.panel).toBe(NEW_THEME.panel);
    expect(themeColours({ accent: "not a colour" } as Partial<UserTheme>)!.accent).toBe("not a colour");
  });

  it("prefers the user theme, then the background's category, then the default", () => {
    expect(chooseColours(NEW_THEME, "b:city.png", city).accent).toBe(NEW_THEME.accent);
    expect(chooseColours(null, "b:city.png", city).accent).toBe("#e0417f");
    expect(chooseColours(null, "u:mine.png", city)).toEqual(DEFAULT_PALETTE);
    expect(chooseColours(undefined, "", city)).toEqual(DEFAULT_PALETTE);
    expect(chooseColours(null, "b:gone.png", [])).toEqual(DEFAULT_PALETTE);
  });
});

describe("applyTheme", () => {
  it("writes the fourteen properties in order, the accent three times", () => {
    document.documentElement.removeAttribute("style");
    applyTheme(categoryPalette("Город"));
    expect(written()).toEqual([
      ["--bg", "#080b12"], ["--panel", "#0b0f18"], ["--panel-2", "#0e131e"], ["--line", "#171e2b"],
      ["--line-2", "#1f2836"], ["--line-3", "#2a3546"], ["--chip", "#121824"], ["--chip-hover", "#1a2231"],
      ["--accent", "#e0417f"], ["--accent-hover", "#ee4f8d"], ["--accent-soft", "rgba(224, 65, 127, 0.16)"],
      ["--blue", "#e0417f"], ["--blue-2", "#e0417f"], ["--cyan", "#45c7f0"],
    ]);
    applyTheme(DEFAULT_PALETTE);
    expect(document.documentElement.style.getPropertyValue("--blue-2")).toBe("#10b981");
  });
});
