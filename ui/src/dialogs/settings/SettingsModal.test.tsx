// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport } from "../../api";
import type { Settings } from "../../types";
import { SettingsModal } from "../SettingsModal";
import { deferred, FakeShell } from "../../testing/fakeShell";

const SETTINGS: Settings = {
  nickname: "Steve",
  authUrl: "https://velmoran.net",
  backgroundId: "b:space.png",
  scene: "heli",
  userTheme: null,
  memoryMb: 4096,
  resolutionW: 1920,
  resolutionH: 1080,
  fullscreen: false,
  closeOnPlay: false,
  gameDir: null,
};

const DEFAULT_DIR = "/home/p/.local/share/velmoran/game";
const NEW_DIR = "/mnt/big/Velmoran";

let shell: FakeShell;
let alertSpy: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  shell = new FakeShell()
    .on("app_get_game_dir", DEFAULT_DIR)
    .on("app_get_disk_free", 120)
    .on("app_get_system_memory", 16384)
    .on("app_version", "1.5.4");
  useTransport(shell);
  alertSpy = vi.spyOn(window, "alert").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(over: Partial<Settings> = {}, onChange = vi.fn((_patch: Partial<Settings>) => Promise.resolve())) {
  const onClose = vi.fn();
  const user = userEvent.setup();
  render(<SettingsModal settings={{ ...SETTINGS, ...over }} onChange={onChange} onClose={onClose} />);
  return { onChange, onClose, user };
}

async function openFiles(over: Partial<Settings> = {}) {
  const ctx = open(over);
  await ctx.user.click(screen.getByRole("button", { name: "Папка и диск" }));
  await screen.findByDisplayValue(DEFAULT_DIR);
  return ctx;
}

const patches = (onChange: ReturnType<typeof vi.fn>) => onChange.mock.calls.map((c) => c[0]);

describe("frame", () => {
  it("shows the four pages in order and switches the heading", async () => {
    const { user } = open();
    const nav = screen.getAllByRole("button").filter((b) => b.classList.contains("st-nav-item"));
    expect(nav.map((b) => b.textContent)).toEqual(["Игра и память", "Папка и диск", "Аккаунт", "Обновления"]);
    expect(nav[0]).toHaveProperty("className", "st-nav-item active");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Игра и память");

    await user.click(nav[1]);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Папка игры и диск");
    await user.click(nav[3]);
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Обновления лаунчера");
    expect(nav[3].classList.contains("active")).toBe(true);
    expect(nav[0].classList.contains("active")).toBe(false);
  });

  it("closes on Escape, on a mouse-down on the veil and on the close button, not inside the panel", async () => {
    const { onClose, user } = open();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    fireEvent.mouseDown(screen.getByText("Память JVM"));
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.mouseDown(document.querySelector(".modal-veil")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
    await user.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it.each([
    ["Steve", "1.6.0", "v1.6.0 · Steve"],
    ["", "", "v1.5.4 · —"],
  ])("foot for nickname %j and version reply %j reads %s", async (nickname, reply, foot) => {
    shell.on("app_version", reply);
    open({ nickname });
    await waitFor(() => expect(document.querySelector(".st-side-foot")!.textContent).toBe(foot));
  });
});

describe("game page", () => {
  it.each([
    { name: "before the memory reply", reply: () => new Promise(() => undefined), max: "16384", ram: "из 16 ГБ ОЗУ" },
    { name: "8192 MiB", reply: 8192, max: "16384", ram: "из 8 ГБ ОЗУ" },
    { name: "32000 MiB", reply: 32000, max: "31744", ram: "из 31 ГБ ОЗУ" },
    { name: "a reply of 0", reply: 0, max: "16384", ram: "из 16 ГБ ОЗУ" },
    { name: "a rejected query", reply: () => Promise.reject("x"), max: "16384", ram: "из 16 ГБ ОЗУ" },
  ])("slider limits with $name", async ({ reply, max, ram }) => {
    shell.on("app_get_system_memory", reply);
    open();
    const slider = screen.getByRole("slider", { name: "Память JVM" });
    // Both together: a reply that keeps the default maximum shows only in the memory note.
    await waitFor(() => {
      expect(slider.getAttribute("max")).toBe(max);
      expect(screen.getByText(ram)).toBeTruthy();
    });
    expect(slider.getAttribute("min")).toBe("2048");
    expect(slider.getAttribute("step")).toBe("512");
  });

  it.each([
    [6144, "6.0 ГБ "],
    [6656, "6.5 ГБ "],
    [2048, "2.0 ГБ "],
  ])("shows %i MiB as %j", (memoryMb, text) => {
    open({ memoryMb });
    expect(screen.getByText("Память JVM").nextElementSibling!.firstChild!.textContent).toBe(text);
  });

  it("sends each slider step as a number and shows the sent value", () => {
    const { onChange } = open();
    const slider = screen.getByRole("slider", { name: "Память JVM" });
    fireEvent.change(slider, { target: { value: "4608" } });
    fireEvent.change(slider, { target: { value: "5120" } });
    expect(patches(onChange)).toEqual([{ memoryMb: 4608 }, { memoryMb: 5120 }]);
    expect(screen.getByText("5.0 ГБ", { exact: false })).toBeTruthy();
  });

  it("sends a picked resolution as two numbers in one patch", async () => {
    const { onChange, user } = open();
    const select = screen.getByRole("combobox", { name: "Разрешение окна" }) as HTMLSelectElement;
    expect(select.value).toBe("1920x1080");
    expect([...select.options].map((o) => o.textContent)).toEqual([
      "1280 × 720",
      "1600 × 900",
      "1920 × 1080",
      "2560 × 1440",
    ]);
    await user.selectOptions(select, "2560x1440");
    expect(patches(onChange)).toEqual([{ resolutionW: 2560, resolutionH: 1440 }]);
  });

  it("keeps a stored resolution outside the list until another is picked", async () => {
    const { onChange, user } = open({ resolutionW: 1366, resolutionH: 768 });
    const select = screen.getByRole("combobox", { name: "Разрешение окна" }) as HTMLSelectElement;
    expect(select.value).toBe("1366x768");
    expect(select.selectedOptions[0].textContent).toBe("1366 × 768");
    expect(onChange).not.toHaveBeenCalled();
    await user.selectOptions(select, "1280x720");
    expect(patches(onChange)).toEqual([{ resolutionW: 1280, resolutionH: 720 }]);
  });

  it.each([
    ["Запускать в полноэкранном режиме", "fullscreen"],
    ["Сворачивать лаунчер при запуске игры", "closeOnPlay"],
  ] as const)("switch %j toggles %s", async (label, key) => {
    const { onChange, user } = open({ [key]: true });
    const sw = screen.getByRole("switch", { name: label });
    expect(sw.getAttribute("aria-checked")).toBe("true");
    expect(sw.className).toBe("st-switch on");
    await user.click(sw);
    await user.click(sw);
    expect(patches(onChange)).toEqual([{ [key]: false }, { [key]: true }]);
    expect(sw.getAttribute("aria-checked")).toBe("true");
  });

  it("shows a refused change and then the value the launcher holds", async () => {
    const text = "Не удалось сохранить настройки: Permission denied";
    const onChange = vi.fn((patch: Partial<Settings>) => ("fullscreen" in patch ? Promise.reject(text) : Promise.resolve()));
    // The launcher kept its values: the switch off and 6 GiB, which this dialog did not know of.
    shell.on("store_get", { settings: { ...SETTINGS, fullscreen: false, memoryMb: 6144 } });
    const { user } = open({}, onChange);
    const sw = screen.getByRole("switch", { name: "Запускать в полноэкранном режиме" });
    await user.click(sw);
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    await waitFor(() => expect(sw.getAttribute("aria-checked")).toBe("false"));
    // Only the refused key is taken back.
    expect(screen.getByRole<HTMLInputElement>("slider", { name: "Память JVM" }).value).toBe("4096");
    expect(alertSpy).not.toHaveBeenCalled();

    // The next change that goes through clears the text.
    await user.click(screen.getByRole("switch", { name: "Сворачивать лаунчер при запуске игры" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("files page", () => {
  it("shows the folder once known and asks the free space of that folder", async () => {
    const dir = deferred<string>();
    shell.on("app_get_game_dir", () => dir.promise);
    const { user } = open();
    await user.click(screen.getByRole("button", { name: "Папка и диск" }));
    const input = screen.getByRole("textbox", { name: "Папка игры" }) as HTMLInputElement;
    expect(input.value).toBe("Определение…");
    expect(screen.getByText("Диск доступен")).toBeTruthy();
    dir.resolve(DEFAULT_DIR);
    await screen.findByText("Свободно: 120 ГБ");
    expect(input.value).toBe(DEFAULT_DIR);
    expect(input.title).toBe(DEFAULT_DIR);
    expect(shell.argsOf("app_get_disk_free")).toContainEqual({ path: DEFAULT_DIR });
  });

  it.each([
    [3, "Свободно: 3 ГБ", true],
    [0, "Свободно: 0 ГБ", true],
    [4, "Свободно: 4 ГБ", false],
    [null, "Диск доступен", false],
  ])("free space %j reads %j (red: %s)", async (free, text, red) => {
    shell.on("app_get_disk_free", free);
    await openFiles();
    const note = await screen.findByText(text);
    expect(note.classList.contains("danger")).toBe(red);
  });

  it("opens the folder and does nothing else", async () => {
    const { user, onChange } = await openFiles();
    const before = shell.calls.length;
    await user.click(screen.getByRole("button", { name: "Открыть папку в проводнике" }));
    expect(shell.calls.slice(before).map((c) => c.cmd)).toEqual(["app_open_game_dir"]);
    expect(onChange).not.toHaveBeenCalled();
  });

  describe("folder change", () => {
    function picking(reply: unknown) {
      shell.on("app_pick_game_dir", reply);
      let current = DEFAULT_DIR;
      shell.on("app_get_game_dir", () => current);
      return (next: string) => (current = next);
    }

    it("asks, copies on OK, then switches and refreshes", async () => {
      const moveTo = picking(() => {
        moveTo(NEW_DIR);
        return NEW_DIR;
      });
      const { user, onChange } = await openFiles();
      expect(screen.queryByRole("button", { name: "Сбросить по умолчанию" })).toBeNull();

      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      const question = await screen.findByRole("alertdialog");
      expect(question.querySelector("p")!.textContent).toBe(
        "Перенести установленные файлы и моды в новую папку?\n\n" +
          `Откуда: ${DEFAULT_DIR}\nКуда: ${NEW_DIR}\n\n` +
          'Нажмите "ОК" для копирования файлов (без повторной загрузки), или "Отмена" для чистой установки.',
      );
      expect(onChange).not.toHaveBeenCalled();

      await user.click(within(question).getByRole("button", { name: "ОК" }));
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([{ src: DEFAULT_DIR, dst: NEW_DIR }]);
      const names = shell.names();
      expect(names.indexOf("app_migrate_game_dir")).toBeLessThan(names.lastIndexOf("app_get_game_dir"));
      expect(await screen.findByDisplayValue(NEW_DIR)).toBeTruthy();
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(screen.getByRole("button", { name: "Сбросить по умолчанию" })).toBeTruthy();
    });

    it("copies nothing on Cancel and still switches", async () => {
      picking(NEW_DIR);
      const { user, onChange } = await openFiles();
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await user.click(await screen.findByRole("button", { name: "Отмена" }));
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([]);
    });

    it("holds Tab and Shift+Tab on its two buttons while it is open", async () => {
      picking(NEW_DIR);
      const { user } = await openFiles();
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      const question = await screen.findByRole("alertdialog");
      const [ok, cancel] = within(question).getAllByRole("button");
      expect(document.activeElement).toBe(ok);
      const seen = [];
      for (const key of ["{Tab}", "{Tab}", "{Shift>}{Tab}{/Shift}", "{Shift>}{Tab}{/Shift}"]) {
        await user.keyboard(key);
        seen.push(document.activeElement);
      }
      expect(seen).toEqual([cancel, ok, cancel, ok]);
      // From outside the question, Tab comes back into it.
      screen.getByRole("button", { name: "Закрыть" }).focus();
      await user.tab();
      expect(document.activeElement).toBe(ok);
    });

    it("treats Escape on the question as Cancel and keeps the dialog open", async () => {
      picking(NEW_DIR);
      const { user, onChange, onClose } = await openFiles();
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await screen.findByRole("alertdialog");
      fireEvent.keyDown(document.body, { key: "Escape" });
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(onClose).not.toHaveBeenCalled();
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([]);
    });

    it.each([
      ["Enter on Отмена", "{Tab}{Enter}", false],
      ["Escape", "{Escape}", false],
      ["Enter on ОК", "{Enter}", true],
    ])("answered by %s, gives the keyboard back to Обзор…, and Tab goes on from there", async (_how, answer, copied) => {
      picking(NEW_DIR);
      const { user, onChange, onClose } = await openFiles();
      const browse = screen.getByRole("button", { name: "Обзор…" });
      browse.focus();
      await user.keyboard("{Enter}");
      const question = await screen.findByRole("alertdialog");
      // Busy meanwhile, yet it keeps the keyboard's place: a second press starts nothing.
      expect(browse.getAttribute("aria-disabled")).toBe("true");
      fireEvent.click(browse);
      expect(shell.argsOf("app_pick_game_dir")).toHaveLength(1);
      expect(document.activeElement).toBe(within(question).getByRole("button", { name: "ОК" }));

      await user.keyboard(answer);
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(onClose).not.toHaveBeenCalled();
      expect(shell.argsOf("app_migrate_game_dir")).toHaveLength(copied ? 1 : 0);
      expect(document.activeElement).toBe(browse);
      await waitFor(() => expect(browse.getAttribute("aria-disabled")).toBeNull());
      await user.tab();
      expect(document.activeElement).toBe(screen.getByRole("button", { name: "Открыть папку в проводнике" }));
    });

    it("still switches the page's settings when the dialog closes under the question", async () => {
      picking(NEW_DIR);
      const { user, onChange, onClose } = await openFiles();
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await screen.findByRole("alertdialog");
      fireEvent.mouseDown(document.querySelector(".modal-veil")!);
      expect(onClose).toHaveBeenCalled();
      cleanup();
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([]);
    });

    it("asks nothing for the folder already shown, yet sends it and refreshes", async () => {
      picking(DEFAULT_DIR);
      const { user, onChange } = await openFiles();
      const before = shell.argsOf("app_get_game_dir").length;
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: DEFAULT_DIR }]));
      await waitFor(() => expect(shell.argsOf("app_get_game_dir").length).toBeGreaterThan(before));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([]);
    });

    it("does nothing when the folder dialog is cancelled", async () => {
      picking(null);
      const { user, onChange } = await openFiles();
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await waitFor(() => expect(shell.names()).toContain("app_pick_game_dir"));
      expect(onChange).not.toHaveBeenCalled();
      expect(alertSpy).not.toHaveBeenCalled();
    });

    it("alerts a refused pick and stops there", async () => {
      shell.fail("app_pick_game_dir", "Некорректный путь");
      const { user, onChange } = await openFiles();
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await waitFor(() => expect(alertSpy).toHaveBeenCalledWith("Ошибка при выборе папки: Некорректный путь"));
      expect(onChange).not.toHaveBeenCalled();
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([]);
    });

    it("alerts a refused copy and still switches to the new folder", async () => {
      const source = "/mnt/old/Velmoran";
      const moveTo = picking(() => {
        moveTo(NEW_DIR);
        return NEW_DIR;
      });
      moveTo(source);
      shell.fail("app_migrate_game_dir", "Исходная папка не является директорией игры Velmoran");
      const { user, onChange } = open({ gameDir: source });
      await user.click(screen.getByRole("button", { name: "Папка и диск" }));
      await screen.findByDisplayValue(source);
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await user.click(await screen.findByRole("button", { name: "ОК" }));
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(alertSpy).toHaveBeenCalledWith(
        "Ошибка переноса файлов: Исходная папка не является директорией игры Velmoran",
      );
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([{ src: source, dst: NEW_DIR }]);
    });

    it("offers no copy while the current folder is still unknown", async () => {
      shell.on("app_get_game_dir", () => new Promise(() => undefined));
      shell.on("app_pick_game_dir", NEW_DIR);
      const { user, onChange } = open();
      await user.click(screen.getByRole("button", { name: "Папка и диск" }));
      await user.click(screen.getByRole("button", { name: "Обзор…" }));
      await waitFor(() => expect(patches(onChange)).toEqual([{ gameDir: NEW_DIR }]));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(shell.argsOf("app_migrate_game_dir")).toEqual([]);
    });
  });

  it("resets to the default folder and hides the reset button", async () => {
    let current = NEW_DIR;
    shell.on("app_get_game_dir", () => current);
    shell.on("app_reset_game_dir", () => (current = DEFAULT_DIR));
    const { user, onChange } = open({ gameDir: NEW_DIR });
    await user.click(screen.getByRole("button", { name: "Папка и диск" }));
    await screen.findByDisplayValue(NEW_DIR);
    await user.click(screen.getByRole("button", { name: "Сбросить по умолчанию" }));
    await screen.findByDisplayValue(DEFAULT_DIR);
    expect(patches(onChange)).toEqual([{ gameDir: null }]);
    expect(shell.names()).not.toContain("app_migrate_game_dir");
    expect(screen.queryByRole("button", { name: "Сбросить по умолчанию" })).toBeNull();
  });

  it("shows a refused reset and keeps the folder the launcher holds", async () => {
    shell.fail("app_reset_game_dir", "Не удалось сохранить настройки: No space left on device");
    shell.on("store_get", { settings: { ...SETTINGS, gameDir: NEW_DIR } });
    shell.on("app_get_game_dir", NEW_DIR);
    const { user, onChange } = open({ gameDir: NEW_DIR });
    await user.click(screen.getByRole("button", { name: "Папка и диск" }));
    await screen.findByDisplayValue(NEW_DIR);
    await user.click(screen.getByRole("button", { name: "Сбросить по умолчанию" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось сохранить настройки: No space left on device");
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByDisplayValue(NEW_DIR)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Сбросить по умолчанию" })).toBeTruthy();
  });
});

describe("account page", () => {
  it.each([
    ["Steve", "Steve"],
    ["", "—"],
  ])("shows nickname %j read-only as %j", async (nickname, shown) => {
    const { user } = open({ nickname });
    await user.click(screen.getByRole("button", { name: "Аккаунт" }));
    const input = screen.getByRole("textbox", { name: "Игровой никнейм" }) as HTMLInputElement;
    expect(input.value).toBe(shown);
    expect(input.disabled).toBe(true);
    expect(screen.getByText("Управление скином и смена аккаунта доступны в левом нижнем углу лаунчера.")).toBeTruthy();
  });
});

describe("updates page", () => {
  async function openUpdates() {
    const ctx = open();
    await ctx.user.click(screen.getByRole("button", { name: "Обновления" }));
    return ctx;
  }

  it("checks and reports the latest version", async () => {
    const check = deferred();
    shell.on("update_check", () => check.promise);
    const { user } = await openUpdates();
    await waitFor(() => expect(screen.getByText("v1.5.4").className).toBe("st-mono"));
    await user.click(screen.getByRole("button", { name: "Проверить обновления" }));
    expect(screen.getByText("Проверяю…").querySelector(".spin")).toBeTruthy();
    check.resolve({ available: false, current: "1.5.4", info: { version: "1.5.4", url: "", notes: "", sha256: "" } });
    const status = await screen.findByText("У вас последняя версия");
    expect(status.className).toBe("update-status ok");
    expect(screen.queryByRole("button", { name: "Проверить обновления" })).toBeNull();
  });

  it("offers an available update and shows a refused install in red", async () => {
    shell.on("update_check", {
      available: true,
      current: "1.5.4",
      info: { version: "1.6.0", url: "https://cdn.velmoran.net/x", notes: "Новые фоны", sha256: "ab" },
    });
    const install = deferred();
    shell.on("update_install", () => install.promise);
    const { user } = await openUpdates();
    await user.click(screen.getByRole("button", { name: "Проверить обновления" }));
    expect(await screen.findByText("Доступна версия 1.6.0")).toBeTruthy();
    expect(screen.getByText("Новые фоны").className).toBe("st-hint");
    await user.click(screen.getByRole("button", { name: "Обновить" }));
    expect(screen.getByText("Устанавливаю…")).toBeTruthy();
    install.reject("Целостность обновления нарушена (SHA-256 не совпал)");
    const status = await screen.findByText("Целостность обновления нарушена (SHA-256 не совпал)");
    expect(status.className).toBe("update-status err");
    expect(screen.queryByRole("button", { name: "Обновить" })).toBeNull();
  });

  it("stays on installing after a successful install", async () => {
    shell.on("update_check", { available: true, current: "1.5.4", info: { version: "1.6.0", url: "", notes: "", sha256: "" } });
    const { user } = await openUpdates();
    await user.click(screen.getByRole("button", { name: "Проверить обновления" }));
    await user.click(await screen.findByRole("button", { name: "Обновить" }));
    await waitFor(() => expect(shell.names()).toContain("update_install"));
    expect(screen.getByText("Устанавливаю…")).toBeTruthy();
    expect(document.querySelector(".update-available .st-hint")).toBeNull();
  });

  // The pressed button goes away with its state; the keyboard follows to what replaces it.
  it("keeps the keyboard in the panel through a check and an install, never on the body", async () => {
    const check = deferred();
    shell.on("update_check", () => check.promise);
    const install = deferred();
    shell.on("update_install", () => install.promise);
    const { user } = await openUpdates();
    await user.click(screen.getByRole("button", { name: "Проверить обновления" }));
    expect(document.activeElement).toBe(screen.getByText("Проверяю…"));
    check.resolve({ available: true, current: "1.5.4", info: { version: "1.6.0", url: "", notes: "", sha256: "" } });
    const update = await screen.findByRole("button", { name: "Обновить" });
    expect(document.activeElement).toBe(update);
    await user.keyboard("{Enter}");
    expect(document.activeElement).toBe(screen.getByText("Устанавливаю…"));
    install.reject("нет места на диске");
    await waitFor(() => expect(document.activeElement).toBe(screen.getByText("нет места на диске")));
    // The keyboard goes on from there within the dialog.
    await user.tab({ shift: true });
    expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true);
    expect(document.activeElement).not.toBe(screen.getByRole("dialog"));
  });

  it.each([
    ["up to date", () => shell.on("update_check", { available: false, current: "1.5.4" }), "У вас последняя версия"],
    ["a failed check", () => shell.fail("update_check", "HTTP 503"), "HTTP 503"],
  ])("after %s the status line has the keyboard", async (_name, answer, text) => {
    answer();
    const { user } = await openUpdates();
    screen.getByRole("button", { name: "Проверить обновления" }).focus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(document.activeElement).toBe(screen.getByText(text)));
  });

  it("shows a failed check and starts again when the page is shown again", async () => {
    shell.fail("update_check", "проверка обновлений: HTTP 503");
    const { user } = await openUpdates();
    await user.click(screen.getByRole("button", { name: "Проверить обновления" }));
    expect((await screen.findByText("проверка обновлений: HTTP 503")).className).toBe("update-status err");
    await user.click(screen.getByRole("button", { name: "Аккаунт" }));
    await user.click(screen.getByRole("button", { name: "Обновления" }));
    expect(screen.getByRole("button", { name: "Проверить обновления" })).toBeTruthy();
  });
});
