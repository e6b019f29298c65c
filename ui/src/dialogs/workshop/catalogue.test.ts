import { describe, expect, it } from "vitest";
import { NEW_THEME } from "../../theme";
import type { UserTheme, WorkshopItem } from "../../types";
import { editorStart, pickerColour, publishItem, shownWorks } from "./catalogue";

const THEME: UserTheme = { ...NEW_THEME, name: "T", author: "x" };

function work(id: string, title: string, author: string, category?: string): WorkshopItem {
  const theme = category === undefined ? THEME : ({ ...THEME, category } as UserTheme);
  return { id, title, author, description: "", theme, preview: null, likes: 0, downloads: 0, created: 0, installed: false, liked: false };
}

describe("pickerColour", () => {
  it.each([
    ["#1a2B3c", "#1a2B3c"],
    ["  #abcdef ", "#abcdef"],
    ["rgba(196,150,62,0.16)", "#000000"],
    ["#abc", "#000000"],
    ["#abcdefa", "#000000"],
    ["", "#000000"],
    ["red", "#000000"],
  ])("%j shows as %j", (value, shown) => {
    expect(pickerColour(value)).toBe(shown);
  });
});

describe("shownWorks", () => {
  const works = [
    work("a", "Amber Create", "Velmoran Team"),
    work("n", "Neon City", "Velmoran Team", "Неон"),
    work("m", "Моя тема", "Steve", ""),
    work("r", "Old", "Пётр", "Ретро"),
  ];
  it.each([
    ["amber", "Все", ["a"]],
    ["VELMORAN", "Все", ["a", "n"]],
    ["пётр", "Все", ["r"]],
    ["", "Все", ["a", "n", "m", "r"]],
    ["", "Неон", ["n"]],
    ["", "Прочее", ["a", "m"]],
    ["city", "Прочее", []],
  ])("search %j in %s", (search, filter, ids) => {
    expect(shownWorks(works, search, filter).map((w) => w.id)).toEqual(ids);
  });
});

describe("editorStart", () => {
  it("takes the user theme signed by the player and keeps a known category", () => {
    const user = { ...THEME, bgId: "u:a.png", category: "Неон" } as UserTheme;
    const { theme, category } = editorStart(user, "Steve");
    expect(theme).toEqual({ ...THEME, bgId: "u:a.png", author: "Steve" });
    expect(category).toBe("Неон");
  });

  it.each([[null], [{ ...THEME, category: "Все" } as UserTheme], [{ ...THEME, category: "Foo" } as UserTheme]])(
    "starts at Тёмные for %j",
    (user) => {
      expect(editorStart(user, "Steve").category).toBe("Тёмные");
    },
  );

  it("fills a missing bgId with null", () => {
    const user = { ...THEME } as Partial<UserTheme>;
    delete user.bgId;
    expect(editorStart(user as UserTheme, "").theme.bgId).toBeNull();
  });
});

describe("publishItem", () => {
  it("writes the members in record order with the category after the colours", () => {
    const item = publishItem({ ...THEME, name: "Лава" }, "Ретро", "");
    expect(Object.keys(item)).toEqual([
      "id", "title", "author", "description", "theme", "preview", "likes", "downloads", "created", "installed", "liked",
    ]);
    expect(Object.keys(item.theme)).toEqual([
      "name", "author", "bgId", "bg", "panel", "panel2", "line", "line2", "line3", "chip", "chipHover",
      "accent", "accentHover", "accentSoft", "cyan", "category",
    ]);
    expect(item).toMatchObject({ id: "", title: "Лава", author: "Игрок", description: "Пользовательская тема", preview: null });
  });
});
