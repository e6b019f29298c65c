// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport } from "../../api";
import { NEW_THEME } from "../../theme";
import type { BackgroundEntry, UserTheme, WorkshopItem } from "../../types";
import { deferred, FakeShell } from "../../testing/fakeShell";
import { WorkshopModal } from "../WorkshopModal";

const AMBER: UserTheme = {
  name: "Amber Create",
  author: "Velmoran Team",
  bgId: null,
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
  accentSoft: "rgba(196,150,62,0.16)",
  cyan: "#d8b464",
};

function work(over: Partial<WorkshopItem> & { id: string; title: string }): WorkshopItem {
  return {
    author: "Velmoran Team",
    description: "",
    theme: { ...AMBER, name: over.title },
    preview: null,
    likes: 0,
    downloads: 0,
    created: 1,
    installed: false,
    liked: false,
    ...over,
  };
}

const WORKS: WorkshopItem[] = [
  work({ id: "w-team-amber", title: "Amber Create", description: "Латунь и тёплое железо — дух Create.", installed: true }),
  work({ id: "w-team-aurora", title: "Aurora Night", theme: { ...AMBER, name: "Aurora Night", category: "Неон" } as UserTheme }),
  work({ id: "w-1", title: "Лава", author: "Steve", likes: 1, downloads: 3, installed: true }),
];

const BACKGROUNDS: BackgroundEntry[] = [
  { id: "b:space.png", name: "space", file: "/data/bg/space.png", builtin: true, category: "Космос", held: false },
  { id: "u:1-clip.webm", name: "clip", file: "/data/u/1-clip.webm", builtin: false, category: "Свои", held: false },
];

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell()
    .on("workshop_list", WORKS)
    .on("backgrounds_list", BACKGROUNDS)
    .on("background_get_data_url", ({ path }: Record<string, unknown>) => `data:image/png;base64,${String(path).length}`);
  useTransport(shell);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(userTheme: UserTheme | null = null, nick = "Steve") {
  const onApply = vi.fn();
  const onReset = vi.fn();
  const onClose = vi.fn();
  const user = userEvent.setup();
  render(<WorkshopModal userTheme={userTheme} nick={nick} onApply={onApply} onReset={onReset} onClose={onClose} />);
  return { onApply, onReset, onClose, user };
}

const titles = () => [...document.querySelectorAll(".ws-item-info > b")].map((b) => b.textContent);
const cardOf = (title: string) => screen.getByText(title, { selector: ".ws-item-info > b" }).closest(".ws-item") as HTMLElement;

async function openEditor(userTheme: UserTheme | null = null, nick = "Steve") {
  const ctx = open(userTheme, nick);
  await ctx.user.click(screen.getByRole("button", { name: "Создать" }));
  return ctx;
}

describe("frame", () => {
  it("is titled, starts on browse and closes on Escape and the close button", async () => {
    const { onClose, user } = open();
    expect(screen.getByRole("dialog", { name: "Workshop — стилистики лаунчера" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Обзор" }).className).toBe("ws-tab active");
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("closes on a press outside the panel", async () => {
    const { onClose, user } = open();
    // The outside-press listener is attached on the tick after the dialog opens.
    await new Promise((resolve) => setTimeout(resolve, 0));
    await user.click(screen.getByText("Workshop — стилистики лаунчера"));
    expect(onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector(".modal-veil")!);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });
});

describe("browse", () => {
  it("lists the works with the installed one marked", async () => {
    open();
    await waitFor(() => expect(titles()).toEqual(["Amber Create", "Aurora Night", "Лава"]));
    expect(screen.getByText("3 работ")).toBeTruthy();
    const amber = cardOf("Amber Create");
    expect(amber.className).toBe("ws-item installed");
    expect(within(amber).getByText("Установлена").className).toBe("ws-item-badge");
    expect(within(amber).getByRole("button", { name: "Выбрано" }).className).toBe("ws-install installed");
    expect(within(amber).getByText("Латунь и тёплое железо — дух Create.")).toBeTruthy();
    const aurora = cardOf("Aurora Night");
    expect(aurora.className).toBe("ws-item");
    expect(within(aurora).getByRole("button", { name: "Установить" })).toBeTruthy();
    expect((aurora.querySelector(".ws-item-preview") as HTMLElement).style.background).toBe("rgb(16, 13, 10)");
  });

  it.each([
    ["amber", "Все", ["Amber Create"]],
    ["STEVE", "Все", ["Лава"]],
    ["", "Неон", ["Aurora Night"]],
    ["", "Прочее", ["Amber Create", "Лава"]],
    ["amber", "Неон", []],
  ])("search %j with filter %s", async (search, filter, shown) => {
    const { user } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    if (search) await user.type(screen.getByRole("searchbox"), search);
    await user.click(screen.getByRole("button", { name: filter }));
    expect(titles()).toEqual(shown);
    expect(screen.getByText(`${shown.length} работ`)).toBeTruthy();
    expect(screen.queryByText("Ничего не найдено") !== null).toBe(shown.length === 0);
  });

  it("replaces the works with the like reply", async () => {
    const liked = WORKS.map((w) => (w.id === "w-team-aurora" ? { ...w, liked: true, likes: 1 } : w));
    shell.on("workshop_like", liked);
    const { user } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await user.click(within(cardOf("Aurora Night")).getByRole("button", { name: "0" }));
    const button = within(cardOf("Aurora Night")).getByRole("button", { name: "1" });
    expect(button.className).toBe("ws-like liked");
    expect(button.querySelector("svg")!.getAttribute("fill")).toBe("currentColor");
    expect(shell.argsOf("workshop_like")).toEqual([{ id: "w-team-aurora" }]);
  });

  it("installs: applies the reply's theme in the page, tells it and reloads the list", async () => {
    const after = WORKS.map((w) => ({ ...w, installed: w.id === "w-team-aurora" }));
    const theme = { ...AMBER, name: "Aurora Night" };
    shell.on("workshop_install", { theme, backgroundId: "u:workshop-1.png" });
    const { user, onApply } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    shell.on("workshop_list", after);
    await user.click(within(cardOf("Aurora Night")).getByRole("button", { name: "Установить" }));
    await waitFor(() => expect(cardOf("Aurora Night").className).toBe("ws-item installed"));
    expect(onApply).toHaveBeenCalledWith(theme);
    expect(shell.argsOf("workshop_install")).toEqual([{ id: "w-team-aurora" }]);
    expect(screen.getByText("«Aurora Night» установлена").className).toBe("ws-status");
    expect(cardOf("Amber Create").className).toBe("ws-item");
  });

  it("installs an installed work again", async () => {
    shell.on("workshop_install", { theme: AMBER, backgroundId: null });
    const { user, onApply } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await user.click(within(cardOf("Amber Create")).getByRole("button", { name: "Выбрано" }));
    await waitFor(() => expect(onApply).toHaveBeenCalledWith(AMBER));
  });

  it("leaves everything as it was when an install is refused", async () => {
    shell.fail("workshop_install", "Работа не найдена");
    const { user, onApply } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    const lists = shell.argsOf("workshop_list").length;
    await user.click(within(cardOf("Aurora Night")).getByRole("button", { name: "Установить" }));
    await waitFor(() => expect(shell.names()).toContain("workshop_install"));
    expect(onApply).not.toHaveBeenCalled();
    expect(document.querySelector(".ws-status")).toBeNull();
    expect(shell.argsOf("workshop_list")).toHaveLength(lists);
  });
});

describe("own works", () => {
  it("shows only the player's works, unmarked and unfiltered by the search", async () => {
    const { user } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await user.type(screen.getByRole("searchbox"), "amber");
    await user.click(screen.getByRole("button", { name: "Мои работы" }));
    expect(titles()).toEqual(["Лава"]);
    const card = cardOf("Лава");
    expect(card.className).toBe("ws-item");
    expect(within(card).queryByText("Установлена")).toBeNull();
    expect(within(card).getByText("Загрузок: 3 · Лайков: 1")).toBeTruthy();
  });

  it("removes: uninstalls, resets the page's theme and reloads; the work stays", async () => {
    shell.on("workshop_uninstall", null);
    const { user, onReset } = open();
    await waitFor(() => expect(titles()).toHaveLength(3));
    await user.click(screen.getByRole("button", { name: "Мои работы" }));
    await user.click(screen.getByRole("button", { name: "Удалить" }));
    await waitFor(() => expect(onReset).toHaveBeenCalled());
    expect(shell.argsOf("workshop_uninstall")).toEqual([{ id: "w-1" }]);
    await waitFor(() => expect(shell.argsOf("workshop_list")).toHaveLength(2));
    expect(titles()).toEqual(["Лава"]);
  });

  it("says so when the player has no works", async () => {
    const { user } = open(null, "Alex");
    await waitFor(() => expect(shell.names()).toContain("workshop_list"));
    await user.click(screen.getByRole("button", { name: "Мои работы" }));
    expect(screen.getByText("Пока нет работ. Создай тему во вкладке «Создать» и опубликуй!")).toBeTruthy();
  });
});

describe("editor", () => {
  const field = (label: string) =>
    screen.getByText(label, { selector: ".ws-field > span" }).parentElement!.querySelector("input, select") as
      | HTMLInputElement
      | HTMLSelectElement;
  const picker = (label: string) =>
    screen.getByText(label, { selector: ".ws-color > span" }).parentElement!.querySelector("input") as HTMLInputElement;
  const preview = () => document.querySelector(".ws-preview") as HTMLElement;

  it("starts from the new theme signed by the player", async () => {
    await openEditor(null, "");
    expect(field("Название").value).toBe("Моя тема");
    expect(field("Автор").value).toBe("Игрок");
    expect((field("Автор") as HTMLInputElement).disabled).toBe(true);
    expect(field("Категория").value).toBe("Тёмные");
    expect([...(field("Категория") as HTMLSelectElement).options].map((o) => o.value)).toEqual([
      "Тёмные",
      "Неон",
      "Природа",
      "Ретро",
      "Прочее",
    ]);
    const tile = screen.getByText("Цвет").closest("button")!;
    expect(tile.className).toBe("ws-bg-tile active");
    expect(within(tile).getByText("✓")).toBeTruthy();
  });

  it("stops the name at the launcher's bound, so no name the store refuses is sent", async () => {
    const { user } = await openEditor(null, "");
    const name = field("Название") as HTMLInputElement;
    expect(name.maxLength).toBe(100);
    await user.clear(name);
    await user.type(name, "я".repeat(101));
    expect(name.value).toBe("я".repeat(100));
  });

  it("starts from the user theme with its category and background", async () => {
    await openEditor({ ...AMBER, bgId: "b:space.png", category: "Неон" } as UserTheme);
    expect(field("Название").value).toBe("Amber Create");
    expect(field("Автор").value).toBe("Steve");
    expect(field("Категория").value).toBe("Неон");
    const tile = await screen.findByRole("button", { name: "space" });
    expect(tile.className).toBe("ws-bg-tile active");
    expect(screen.getByText("Цвет").closest("button")!.className).toBe("ws-bg-tile");
    const picture = await waitFor(() => {
      const img = preview().querySelector("img.ws-prev-bg") as HTMLImageElement;
      expect(img).toBeTruthy();
      return img;
    });
    expect(picture.getAttribute("src")).toMatch(/^data:image\/png;base64,/);
  });

  it("shows twelve pickers; an rgba colour shows black and is replaced by the picked hex", async () => {
    await openEditor({ ...AMBER, bg: "rgba(1,2,3,0.5)" });
    const labels = [...document.querySelectorAll(".ws-color > span")].map((s) => s.textContent);
    expect(labels).toEqual([
      "Фон окна", "Панель", "Панель 2", "Линия", "Линия 2", "Линия 3", "Чипы", "Чипы (hover)",
      "Акцент", "Акцент (hover)", "Доп. цвет", "Акцент (мягкий)",
    ]);
    expect(picker("Фон окна").value).toBe("#000000");
    expect(picker("Акцент (мягкий)").value).toBe("#000000");
    expect(picker("Акцент").value).toBe("#c4963e");
    expect(preview().style.background).toBe("rgba(1, 2, 3, 0.5)");

    fireEvent.input(picker("Фон окна"), { target: { value: "#12AB34" } });
    expect(picker("Фон окна").value).toBe("#12ab34");
    expect(preview().style.background).toBe("rgb(18, 171, 52)");
    expect((document.querySelector(".ws-bg-swatch") as HTMLElement).style.background).toBe("rgb(18, 171, 52)");
  });

  it("applies the edited theme with its category, natively first and then in the page", async () => {
    shell.on("theme_set", ({ theme }: Record<string, unknown>) => theme);
    const { user, onApply } = await openEditor();
    await user.clear(field("Название") as HTMLInputElement);
    await user.type(field("Название") as HTMLInputElement, "Лава");
    await user.selectOptions(field("Категория") as HTMLSelectElement, "Ретро");
    await user.click(await screen.findByRole("button", { name: "space" }));
    await user.click(screen.getByRole("button", { name: "Применить" }));

    const expected = { ...NEW_THEME, name: "Лава", author: "Steve", bgId: "b:space.png", category: "Ретро" };
    await waitFor(() => expect(onApply).toHaveBeenCalledWith(expected));
    expect(shell.argsOf("theme_set")).toEqual([{ theme: expected }]);
    expect(screen.getByText("Тема применена локально").className).toBe("ws-status");
  });

  it("shows nothing and applies nothing in the page when the native side refuses", async () => {
    shell.fail("theme_set", "bad");
    shell.fail("theme_reset", "bad");
    const { user, onApply, onReset } = await openEditor();
    await user.click(screen.getByRole("button", { name: "Применить" }));
    await user.click(screen.getByRole("button", { name: "Сброс" }));
    await waitFor(() => expect(shell.names()).toContain("theme_reset"));
    expect(onApply).not.toHaveBeenCalled();
    expect(onReset).not.toHaveBeenCalled();
    expect(document.querySelector(".ws-status")).toBeNull();
  });

  it("resets the theme and keeps the editor's values", async () => {
    const { user, onReset } = await openEditor(AMBER);
    await user.click(screen.getByRole("button", { name: "Сброс" }));
    expect(await screen.findByText("Сброшено")).toBeTruthy();
    expect(onReset).toHaveBeenCalledTimes(1);
    expect(shell.names()).toContain("theme_reset");
    expect(field("Название").value).toBe("Amber Create");
  });

  it("publishes the item, waits for the new list, then shows the own works", async () => {
    const stored = work({ id: "w-99", title: "Моя тема", author: "Steve" });
    shell.on("workshop_publish", stored);
    const list = deferred<WorkshopItem[]>();
    const { user } = await openEditor();
    shell.on("workshop_list", () => list.promise);
    await user.click(screen.getByRole("button", { name: "Опубликовать" }));

    await waitFor(() => expect(shell.argsOf("workshop_publish")).toHaveLength(1));
    expect(shell.argsOf("workshop_publish")[0]).toEqual({
      item: {
        id: "",
        title: "Моя тема",
        author: "Steve",
        description: "Пользовательская тема",
        theme: { ...NEW_THEME, author: "Steve", category: "Тёмные" },
        preview: null,
        likes: 0,
        downloads: 0,
        created: 0,
        installed: false,
        liked: false,
      },
    });
    expect(screen.getByRole("button", { name: "Создать" }).className).toBe("ws-tab active");

    list.resolve([...WORKS, stored]);
    await waitFor(() => expect(screen.getByRole("button", { name: "Мои работы" }).className).toBe("ws-tab active"));
    expect(titles()).toEqual(["Лава", "Моя тема"]);
    expect(screen.getByText("«Моя тема» опубликована")).toBeTruthy();
  });

  it.each([
    ["Сохранение отменено"],
    ["Пользовательская тема не задана — создайте её в Workshop"],
  ])("shows the refused export %j as the status", async (text) => {
    shell.fail("theme_export", text);
    const { user } = await openEditor();
    await user.click(screen.getByRole("button", { name: "Экспорт .vlstyle" }));
    expect((await screen.findByText(text)).className).toBe("ws-status");
  });

  it("shows nothing for a successful export", async () => {
    shell.on("theme_export", "/home/p/Моя_тема.vlstyle");
    const { user } = await openEditor();
    await user.click(screen.getByRole("button", { name: "Экспорт .vlstyle" }));
    await waitFor(() => expect(shell.names()).toContain("theme_export"));
    expect(document.querySelector(".ws-status")).toBeNull();
  });

  it("adds a background and chooses it; a cancelled add changes nothing", async () => {
    const added: BackgroundEntry = { id: "u:2-mine.png", name: "mine", file: "/data/u/2-mine.png", builtin: false, category: "Свои", held: false };
    shell.on("backgrounds_add", null);
    const { user } = await openEditor();
    await user.click(screen.getByRole("button", { name: "Добавить фон" }));
    await waitFor(() => expect(shell.names()).toContain("backgrounds_add"));
    expect(shell.argsOf("backgrounds_list")).toHaveLength(1);

    shell.on("backgrounds_add", added);
    shell.on("backgrounds_list", [...BACKGROUNDS, added]);
    await user.click(screen.getByRole("button", { name: "Добавить фон" }));
    const tile = await screen.findByRole("button", { name: "mine" });
    await waitFor(() => expect(tile.className).toBe("ws-bg-tile active"));
    expect(screen.getByText("Цвет").closest("button")!.className).toBe("ws-bg-tile");
  });

  it("loads each background picture once, as a data URL, and plays videos", async () => {
    await openEditor();
    const clip = await screen.findByRole("button", { name: "clip" });
    await waitFor(() => expect(clip.querySelector("video.ws-bg-pic")).toBeTruthy());
    const video = clip.querySelector("video") as HTMLVideoElement;
    expect(video.muted).toBe(true);
    expect(video.autoplay).toBe(true);
    expect(video.loop).toBe(false); // looped by the page's hand (BackgroundVideo)
    expect(screen.getByRole("button", { name: "space" }).querySelector("img")!.getAttribute("src")).toMatch(/^data:/);
    // Choosing it shows the same picture in the preview without asking again.
    fireEvent.click(clip);
    expect(document.querySelector(".ws-preview video.ws-prev-bg")).toBeTruthy();
    expect(shell.argsOf("background_get_data_url").map((a) => a.path).sort()).toEqual([
      "/data/bg/space.png",
      "/data/u/1-clip.webm",
    ]);
  });
});
