// @vitest-environment jsdom
import { StrictMode } from "react";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CITY, SESSION, SPACE, installFakeShell, store, type FakeShell } from "./testing/fakeShell";
import { App, PAGE_AGAIN_FRAGMENT, PAGE_AGAIN_NOTICE, TOAST_MS } from "./App";

// The dialogs are drawn by their own modules; here each shows a marker and hands its props out.
const dialogProps: Record<string, Record<string, any>> = {};
function stubDialog(name: string) {
  return (props: Record<string, unknown>) => {
    dialogProps[name] = props;
    return <div data-testid={`dialog-${name}`} />;
  };
}
vi.mock("./dialogs/ProfileSkinModal", () => ({ ProfileSkinModal: stubDialog("skin") }));
vi.mock("./dialogs/SettingsModal", () => ({ SettingsModal: stubDialog("settings") }));
vi.mock("./dialogs/BackgroundDock", () => ({ BackgroundDock: stubDialog("backgrounds") }));
vi.mock("./dialogs/WorkshopModal", () => ({ WorkshopModal: stubDialog("workshop") }));
// No control of the page opens the workshop; the test reaches the handler App hands the play bar.
vi.mock("./screens/PlayBar", async (original) => {
  const real = await original<typeof import("./screens/PlayBar")>();
  return {
    ...real,
    PlayBar: (props: Parameters<typeof real.PlayBar>[0]) => (
      <>
        <real.PlayBar {...props} />
        <button type="button" data-testid="open-workshop" onClick={props.onWorkshop} />
      </>
    ),
  };
});

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  for (const key of Object.keys(dialogProps)) delete dialogProps[key];
  document.documentElement.removeAttribute("style");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderApp() {
  return render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

async function signedIn() {
  shell.answers.auth_restore = SESSION;
  renderApp();
  return screen.findByRole("button", { name: "ИГРАТЬ" });
}

const playButton = () => screen.getByRole("button", { name: /ИГРАТЬ|ЗАГРУЗКА…|В ИГРЕ/ });
const accent = () => document.documentElement.style.getPropertyValue("--accent");

describe("boot", () => {
  it("sends its calls once, in order, and keeps the splash under the title bar until the session is known", async () => {
    const restore = shell.hold("auth_restore");
    renderApp();
    expect(shell.log.slice(0, 5)).toEqual(["store_get", "listen game:progress", "listen game:state", "listen game:exit", "listen game:error"]);
    await waitFor(() => expect(shell.log).toContain("auth_restore"));
    expect(screen.getByText("LAUNCHER")).toBeTruthy();
    // The frameless window can be moved and closed from the first frame.
    const bar = document.querySelector(".titlebar")!;
    expect(within(bar as HTMLElement).getByRole("button", { name: "Закрыть" })).toBeTruthy();
    expect(document.querySelector(".boot")?.className).toBe("boot boot-cover");

    await restore.resolve(null);
    await screen.findByRole("button", { name: "ВОЙТИ" });
    // The same bar, not a second one.
    expect(document.querySelector(".titlebar")).toBe(bar);
    expect(shell.log).toEqual([
      "store_get",
      "listen game:progress",
      "listen game:state",
      "listen game:exit",
      "listen game:error",
      "listen backgrounds:changed",
      "win_is_maximized",
      "app_version",
      "listen win:maximized",
      "skin_get",
      "backgrounds_list",
      "auth_restore",
      "background_get_data_url", // the login picture, asked once before the screen shows
      "update_check",
    ]);
    expect(document.querySelector(".boot")).toBeNull();
  });

  it("shows the login screen together with its picture, not before it", async () => {
    const picture = shell.hold("background_get_data_url");
    renderApp();
    await waitFor(() => expect(shell.log).toContain("background_get_data_url"));
    await act(async () => {});
    expect(document.querySelector(".boot")).not.toBeNull();
    expect(document.querySelector(".login-veil")).toBeNull();

    await picture.resolve("data:image/png;base64,AAAA");
    await screen.findByRole("button", { name: "ВОЙТИ" });
    expect(document.querySelector(".login-hero img.hero-bg")?.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(shell.log.filter((c) => c === "background_get_data_url")).toHaveLength(1);
  });

  it("shows the very picture it decoded behind the splash, not a copy that loads and decodes again", async () => {
    const decoded: HTMLImageElement[] = [];
    let finish = () => {};
    const own = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "decode");
    Object.defineProperty(HTMLImageElement.prototype, "decode", {
      configurable: true,
      value(this: HTMLImageElement) {
        decoded.push(this);
        return new Promise<void>((resolve) => (finish = resolve));
      },
    });
    try {
      renderApp();
      const splash = document.querySelector(".boot");
      await waitFor(() => expect(decoded).toHaveLength(1));
      await act(async () => {});
      // Still decoding: the screen is drawn meanwhile, under the very same splash (its bar runs on),
      // out of reach; the element is not on the page yet (placed there, it would be decoded once
      // more to be painted).
      expect(document.querySelector(".boot")).toBe(splash);
      expect(splash?.className).toBe("boot boot-cover");
      expect(document.querySelector(".login-veil")).not.toBeNull();
      expect(document.querySelector(".view-switch")?.getAttribute("aria-hidden")).toBe("true");
      expect(document.querySelector(".titlebar")?.closest("[aria-hidden]")).toBeNull();
      expect(screen.queryByRole("button", { name: "ВОЙТИ" })).toBeNull();
      expect(decoded[0].isConnected).toBe(false);

      await act(async () => finish());
      await screen.findByRole("button", { name: "ВОЙТИ" });
      expect(document.querySelector(".boot")).toBeNull();
      const shown = document.querySelectorAll<HTMLImageElement>(".login-hero img.hero-bg");
      expect(shown).toHaveLength(1);
      expect(decoded).toHaveLength(1);
      expect(shown[0]).toBe(decoded[0]);
      expect(shown[0].getAttribute("src")).toBe(`data:image/png;base64,${btoa(CITY.file)}`);
      expect(shown[0].alt).toBe("");
      expect(shown[0].getAttribute("draggable")).toBe("false");
    } finally {
      if (own) Object.defineProperty(HTMLImageElement.prototype, "decode", own);
      else delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
    }
  });

  it("the first screen after the splash is there finished, without an entrance", async () => {
    renderApp();
    await screen.findByRole("button", { name: "ВОЙТИ" });
    const login = document.querySelector<HTMLElement>(".view-switch")!;
    expect(login.style.opacity).toBe("1");
    expect(within(login).getByRole("heading", { name: "Velmoran Create" }).style.opacity).toBe("1");
  });

  it("a rejected store_get leaves the splash under the title bar with the text", async () => {
    shell.answers.store_get = () => Promise.reject("хранилище недоступно");
    renderApp();
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "хранилище недоступно");
    expect(document.querySelector(".boot")).not.toBeNull();
    expect(document.querySelector(".boot-bar")).toBeNull();
    // The error screen is the page's main content, with a heading to find it by.
    const main = screen.getByRole("main");
    expect(within(main).getByRole("heading", { level: 1 }).textContent).toBe("VELMORAN LAUNCHER");
    expect(within(main).getByRole("alert")).toBeTruthy();
    expect(shell.log).not.toContain("update_check");
    // The frameless window can be closed from the title bar.
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(shell.count("win_close")).toBe(1);
  });

  // A restore whose save failed: the launcher went on in memory with what the server said.
  it.each([
    ["the home screen", SESSION, "ИГРАТЬ"],
    ["the login screen", null, "ВОЙТИ"],
  ])("a rejected auth_restore reaches %s the store holds and shows the text", async (_name, auth, button) => {
    const text = "Не удалось сохранить настройки: Permission denied";
    const held = store({ auth });
    shell.answers.store_get = held;
    shell.answers.auth_restore = () => Promise.reject(text);
    renderApp();
    await screen.findByRole("button", { name: button });
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(document.querySelector(".boot")).toBeNull();
    // The store was read again after the restore, not taken from before it.
    const restoreAt = shell.log.indexOf("auth_restore");
    expect(shell.log.indexOf("store_get", restoreAt)).toBeGreaterThan(restoreAt);
    if (auth) expect(document.querySelector(".hero-specs")?.textContent).toContain("Player");
  });

  it("the title bar's buttons answer while the session is still being restored", async () => {
    shell.hold("auth_restore");
    renderApp();
    await waitFor(() => expect(shell.log).toContain("auth_restore"));
    const bar = document.querySelector<HTMLElement>(".titlebar")!;
    for (const name of ["Свернуть", "Развернуть", "Закрыть"]) await userEvent.click(within(bar).getByRole("button", { name }));
    expect(shell.log.filter((c) => c.startsWith("win_") && c !== "win_is_maximized")).toEqual(["win_minimize", "win_maximize", "win_close"]);
    expect(document.querySelector(".boot")).not.toBeNull();
  });

  it("a stored server that names none selects the first; a chip click stores the choice", async () => {
    shell.answers.store_get = store({ lastServer: "" });
    shell.answers.app_set_last_server = () => Promise.reject("ошибка записи");
    await signedIn();
    const chip = screen.getByRole("button", { name: "Velmoran Community" });
    expect(chip.className).toBe("server-chip active");
    expect(screen.getByText("1.21.1 · NeoForge")).toBeTruthy();
    await userEvent.click(chip);
    expect(shell.argsOf("app_set_last_server")).toEqual([{ id: "create" }]);
  });

  it("keeps the boot skin after sign-in and shows the player's specs", async () => {
    renderApp();
    shell.answers.auth_login = { ok: true, auth: { ...SESSION, nick: "Steve" } };
    await userEvent.type(await screen.findByPlaceholderText("Игровой ник"), "Steve");
    await userEvent.type(screen.getByPlaceholderText("Пароль"), "pw");
    await userEvent.click(screen.getByRole("button", { name: "ВОЙТИ" }));
    await screen.findByRole("button", { name: "ИГРАТЬ" });
    expect(screen.getByText("Steve").tagName).toBe("B");
    expect(screen.getByText("4 ГБ")).toBeTruthy();
    expect(shell.count("skin_get")).toBe(1);
    const face = document.querySelector<HTMLElement>(".avatar-face")!;
    expect(face.style.backgroundImage).toBe('url("data:image/png;base64,U0tJTg==")');
  });

  // The native side stores the account's nick on sign-in, registration and restore; a fresh store has
  // an empty one at boot.
  it.each<[string, "login" | "register" | "restore"]>([
    ["sign-in", "login"],
    ["registration", "register"],
    ["a restored session", "restore"],
  ])("reads the store again after %s, so the dialogs show the stored nick", async (_name, how) => {
    shell.answers.store_get = store({}, { nickname: "" });
    const signedStore = store({}, { nickname: "Steve" });
    const nickStored = () => {
      shell.answers.store_get = signedStore;
    };
    if (how === "restore") {
      shell.answers.auth_restore = () => {
        nickStored();
        return { ...SESSION, nick: "Steve" };
      };
      renderApp();
    } else {
      shell.answers[`auth_${how}`] = () => {
        nickStored();
        return { ok: true, auth: { ...SESSION, nick: "Steve" } };
      };
      renderApp();
      if (how === "register") await userEvent.click(await screen.findByRole("tab", { name: "Регистрация" }));
      await userEvent.type(await screen.findByPlaceholderText("Игровой ник"), "Steve");
      await userEvent.type(screen.getByPlaceholderText("Пароль"), "abcd");
      if (how === "register") await userEvent.type(screen.getByPlaceholderText("Повтор пароля"), "abcd");
      await userEvent.keyboard("{Enter}");
    }
    await screen.findByRole("button", { name: "ИГРАТЬ" });
    await waitFor(() => expect(shell.count("store_get")).toBe(2));
    await userEvent.click(screen.getByRole("button", { name: "Профиль и скин" }));
    await waitFor(() => expect(dialogProps.skin.nickname).toBe("Steve"));
    act(() => dialogProps.skin.onClose());
    await userEvent.click(screen.getByRole("button", { name: "Настройки" }));
    expect(dialogProps.settings.settings.nickname).toBe("Steve");
  });

  it("keeps the page's store when the second read fails", async () => {
    shell.answers.auth_restore = () => {
      shell.answers.store_get = () => Promise.reject("нет");
      return SESSION;
    };
    renderApp();
    await screen.findByRole("button", { name: "ИГРАТЬ" });
    await waitFor(() => expect(shell.count("store_get")).toBe(2));
    await userEvent.click(screen.getByRole("button", { name: "Настройки" }));
    expect(dialogProps.settings.settings.nickname).toBe("Player");
  });

});

describe("background and colours", () => {
  it("shows the chosen background and its category's colours", async () => {
    await signedIn();
    await waitFor(() => expect(accent()).toBe("#e0417f"));
    expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: CITY.file });
  });

  it("an id that names no entry shows the first entry but keeps the default colours", async () => {
    shell.answers.backgrounds_list = [SPACE, CITY];
    shell.answers.store_get = store({}, { backgroundId: "u:removed.png" });
    await signedIn();
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: SPACE.file }));
    expect(accent()).toBe("#10b981");
    expect(document.documentElement.style.getPropertyValue("--blue-2")).toBe("#10b981");
  });

  it("a chosen video still being measured: no other background stands in, and it is shown once the launcher says so", async () => {
    const clip = { id: "u:clip.webm", name: "clip", file: "/data/backgrounds/clip.webm", builtin: false, category: "Свои" };
    shell.answers.store_get = store({}, { backgroundId: clip.id });
    shell.answers.background_pending = true;
    await signedIn();
    // Not measured yet, so not listed: the page asks, and shows nothing in its place.
    await waitFor(() => expect(shell.argsOf("background_pending")).toEqual([{ id: clip.id }]));
    await act(async () => {});
    expect(shell.count("background_get_data_url")).toBe(0);
    expect(document.querySelector(".hero-bg")).toBeNull();
    shell.answers.backgrounds_list = [CITY, SPACE, clip];
    const lists = shell.count("backgrounds_list");
    shell.fire("backgrounds:changed", null);
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: clip.file }));
    expect(shell.count("backgrounds_list")).toBe(lists + 1);
    expect(shell.argsOf("background_get_data_url")).not.toContainEqual({ path: CITY.file });
    // An open dock is told as well.
    await userEvent.click(screen.getByRole("button", { name: "Сменить фон" }));
    const heard = dialogProps.backgrounds.listChanges;
    shell.fire("backgrounds:changed", null);
    expect(dialogProps.backgrounds.listChanges).toBe(heard + 1);
  });

  it("a chosen background held since the web process ended is not shown by itself: the first one not held stands in, at the home and login screens", async () => {
    const held = { ...CITY, held: true };
    shell.answers.backgrounds_list = [held, SPACE];
    shell.answers.store_get = store({}, { backgroundId: CITY.id });
    await signedIn();
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: SPACE.file }));
    expect(shell.argsOf("background_get_data_url")).not.toContainEqual({ path: CITY.file });
    expect(shell.count("background_pending")).toBe(0);
    // Picked by the player, it is no longer held: the launcher says so, and the page shows it.
    shell.answers.backgrounds_list = [CITY, SPACE];
    shell.fire("backgrounds:changed", null);
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: CITY.file }));

    cleanup();
    shell = installFakeShell();
    shell.answers.backgrounds_list = [held, SPACE];
    shell.answers.store_get = store({}, { backgroundId: CITY.id });
    renderApp();
    await screen.findByRole("button", { name: /ВОЙТИ/ });
    expect(shell.argsOf("background_get_data_url")).toEqual([{ path: SPACE.file }]);
  });

  it("a page loaded again after its web process ended tells the player once, and takes the fragment off", async () => {
    window.history.replaceState(null, "", "/index.html" + PAGE_AGAIN_FRAGMENT);
    await signedIn();
    expect(await screen.findByText(PAGE_AGAIN_NOTICE)).toBeTruthy();
    expect(window.location.hash).toBe("");
    expect(window.location.pathname).toBe("/index.html");
  });

  it("a chosen video the launcher does not take: the first background once the measuring is done", async () => {
    shell.answers.store_get = store({}, { backgroundId: "u:huge.webm" });
    shell.answers.background_pending = true;
    await signedIn();
    await waitFor(() => expect(shell.count("background_pending")).toBe(1));
    await act(async () => {});
    expect(shell.count("background_get_data_url")).toBe(0);
    shell.answers.background_pending = false;
    shell.fire("backgrounds:changed", null);
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: CITY.file }));
    expect(shell.count("background_pending")).toBe(2);
  });

  it("the login screen waits for a chosen video being measured, not the first background", async () => {
    const clip = { id: "u:clip.webm", name: "clip", file: "/data/backgrounds/clip.webm", builtin: false, category: "Свои" };
    shell.answers.store_get = store({}, { backgroundId: clip.id });
    shell.answers.background_pending = true;
    renderApp();
    await screen.findByRole("button", { name: /ВОЙТИ/ });
    expect(shell.count("background_get_data_url")).toBe(0);
    shell.answers.backgrounds_list = [CITY, clip];
    shell.fire("backgrounds:changed", null);
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: clip.file }));
    expect(shell.argsOf("background_get_data_url")).not.toContainEqual({ path: CITY.file });
  });

  it("an empty list asks for no picture", async () => {
    shell.answers.backgrounds_list = [];
    await signedIn();
    await act(async () => {});
    expect(shell.count("background_get_data_url")).toBe(0);
    expect(document.querySelector(".hero-bg")).toBeNull();
  });

  it("a user theme wins over the category until the workshop resets it", async () => {
    const theme = { name: "t", author: "", bgId: null, accent: "#123456" };
    await signedIn();
    await waitFor(() => expect(accent()).toBe("#e0417f"));
    await userEvent.click(screen.getByTestId("open-workshop"));
    expect(dialogProps.workshop).toMatchObject({ userTheme: null, nick: "Player" });
    act(() => dialogProps.workshop.onApply(theme));
    expect(accent()).toBe("#123456");
    expect(dialogProps.workshop.userTheme).toBe(theme);
    act(() => dialogProps.workshop.onReset());
    expect(accent()).toBe("#e0417f");
    expect(shell.log.filter((c) => c.startsWith("theme_") || c === "store_set_settings")).toEqual([]);
    act(() => dialogProps.workshop.onClose());
    expect(screen.queryByTestId("dialog-workshop")).toBeNull();
  });
});

describe("dialogs", () => {
  it("settings changes go to the store and their reply replaces the page's settings", async () => {
    await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Настройки" }));
    shell.answers.store_set_settings = (args: Record<string, unknown>) => ({ ...store().settings, ...(args.patch as object) });
    await act(() => dialogProps.settings.onChange({ memoryMb: 2560 }));
    expect(shell.argsOf("store_set_settings")).toEqual([{ patch: { memoryMb: 2560 } }]);
    expect(screen.getByText("3 ГБ")).toBeTruthy();
    expect(dialogProps.settings.settings.memoryMb).toBe(2560);

    // A refused change: the dialog gets the text, and the page reads again what the launcher holds.
    shell.answers.store_set_settings = () => Promise.reject("нельзя");
    shell.answers.store_get = store({ auth: SESSION }, { memoryMb: 3072 });
    const reads = shell.count("store_get");
    await expect(dialogProps.settings.onChange({ memoryMb: 8192 })).rejects.toBe("нельзя");
    await waitFor(() => expect(dialogProps.settings.settings.memoryMb).toBe(3072));
    expect(shell.count("store_get")).toBe(reads + 1);
  });

  it("a refused background or scene from the dock is shown as the toast", async () => {
    await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Сменить фон" }));
    shell.answers.store_set_settings = () => Promise.reject("Не удалось сохранить настройки: No space left on device");
    await act(async () => dialogProps.backgrounds.onApply(SPACE.id));
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось сохранить настройки: No space left on device");
    expect(dialogProps.backgrounds.backgroundId).toBe("b:city.png");
  });

  it("the dock applies a background after asking for the list again, and refreshes on close", async () => {
    await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Сменить фон" }));
    expect(dialogProps.backgrounds).toMatchObject({ backgroundId: "b:city.png", scene: "auto" });
    shell.answers.store_set_settings = (args: Record<string, unknown>) => ({ ...store().settings, ...(args.patch as object) });
    const before = shell.log.length;
    await act(async () => dialogProps.backgrounds.onApply(SPACE.id));
    expect(shell.log.slice(before, before + 2)).toEqual(["backgrounds_list", "store_set_settings"]);
    await waitFor(() => expect(accent()).toBe("#3d6cf0"));
    await waitFor(() => expect(shell.argsOf("background_get_data_url").at(-1)).toEqual({ path: SPACE.file }));

    await act(async () => dialogProps.backgrounds.onScene("night"));
    expect(shell.argsOf("store_set_settings").at(-1)).toEqual({ patch: { scene: "night" } });

    const lists = shell.count("backgrounds_list");
    act(() => dialogProps.backgrounds.onClose());
    expect(shell.count("backgrounds_list")).toBe(lists + 1);
    expect(screen.queryByTestId("dialog-backgrounds")).toBeNull();
  });

  it("the avatar opens the profile dialog, whose skin reply reaches the avatar", async () => {
    await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Профиль и скин" }));
    expect(dialogProps.skin).toMatchObject({ skinState: { pngBase64: "U0tJTg==" }, nickname: "Player", nick: "Player" });
    act(() => dialogProps.skin.onChange({ pngBase64: "TkVX", model: "slim" }));
    expect(document.querySelector<HTMLElement>(".avatar-face")!.style.backgroundImage).toContain("base64,TkVX");
    act(() => dialogProps.skin.onClose());
    expect(screen.queryByTestId("dialog-skin")).toBeNull();
  });

  it("a failed skin reply leaves the default face", async () => {
    shell.answers.skin_get = () => Promise.reject("нет скина");
    await signedIn();
    const face = document.querySelector<HTMLElement>(".avatar-face")!;
    expect(face.style.backgroundImage).toMatch(/^url\("data:image\/png;base64,iVBORw0KGgo/);
  });
});

describe("game events", () => {
  type Step = [event: string, payload: unknown];
  const progress = (stage: string, done = 1, total = 4) => ({ stage, file: null, done, total, speed: 0 });
  it.each<[string, Step[], string, string | null]>([
    ["progress starts the working state", [["game:progress", progress("assets")]], "ЗАГРУЗКА…", "assets"],
    ["running clears the progress", [["game:progress", progress("assets")], ["game:state", "running"]], "В ИГРЕ", null],
    ["progress while running stays running", [["game:state", "running"], ["game:progress", progress("mods")]], "В ИГРЕ", null],
    ["idle ends it", [["game:state", "running"], ["game:state", "idle"]], "ИГРАТЬ", null],
    ["exit alone returns to idle", [["game:progress", progress("mods")], ["game:exit", 1]], "ИГРАТЬ", null],
    ["an unknown state counts as idle", [["game:progress", progress("mods")], ["game:state", "paused"]], "ИГРАТЬ", null],
  ])("%s", async (_name, steps, button, stage) => {
    await signedIn();
    for (const [event, payload] of steps) shell.fire(event, payload);
    expect(playButton().textContent).toBe(button);
    expect(document.querySelector(".progress-stage")?.textContent ?? null).toBe(stage);
  });

  it("an error ends the launch and is shown as the toast", async () => {
    await signedIn();
    shell.fire("game:progress", progress("java"));
    shell.fire("game:error", "Игра аварийно закрылась с кодом 1.");
    expect(playButton().textContent).toBe("ИГРАТЬ");
    expect(screen.getByRole("alert").textContent).toBe("Игра аварийно закрылась с кодом 1.");
  });

  it("applies events that arrive before the store has answered", async () => {
    const storeReply = shell.hold("store_get");
    shell.answers.auth_restore = SESSION;
    renderApp();
    shell.fire("game:progress", progress("libraries", 2, 4));
    await storeReply.resolve(store());
    await screen.findByText("libraries");
    expect(screen.getByText("50%")).toBeTruthy();
  });
});

describe("play", () => {
  it("shows the preparation at once, then waits for the events", async () => {
    const launch = shell.hold("game_launch");
    await signedIn();
    await userEvent.click(playButton());
    expect(playButton().textContent).toBe("ЗАГРУЗКА…");
    expect(playButton().getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByText("Подготовка")).toBeTruthy();
    expect(screen.getByText("0%")).toBeTruthy();
    await launch.resolve({ ok: true });
    expect(playButton().textContent).toBe("ЗАГРУЗКА…");
    shell.fire("game:state", "running");
    expect(playButton().textContent).toBe("В ИГРЕ");
  });

  it.each<[string, unknown, string]>([
    ["a refusal with its text", { ok: false, error: "Игра уже запущена" }, "Игра уже запущена"],
    ["a refusal without text", { ok: false }, "Не удалось запустить игру"],
    ["a rejected call", () => Promise.reject("command `game_launch` not found"), "command `game_launch` not found"],
  ])("%s shows the text as a toast and returns to idle", async (_name, answer, text) => {
    shell.answers.game_launch = answer;
    await signedIn();
    await userEvent.click(playButton());
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", text);
    expect(playButton().textContent).toBe("ИГРАТЬ");
    expect(playButton().getAttribute("aria-disabled")).toBeNull();
    expect(document.querySelector(".progress-wrap")).toBeNull();
  });
});

describe("toast", () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));

  it("disappears 6000 ms after its text was set; a newer text restarts the clock, the same one does not", async () => {
    await signedIn();
    shell.fire("game:error", "первая");
    act(() => vi.advanceTimersByTime(TOAST_MS - 100));
    expect(screen.getByRole("alert").textContent).toBe("первая");
    shell.fire("game:error", "первая");
    act(() => vi.advanceTimersByTime(100));
    expect(screen.queryByRole("alert")).toBeNull();

    shell.fire("game:error", "вторая");
    act(() => vi.advanceTimersByTime(4000));
    shell.fire("game:error", "третья");
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(4000));
    expect(screen.getByRole("alert").textContent).toBe("третья");
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("update banner", () => {
  const offer = (notes: string) => ({ available: true, current: "1.5.4", info: { version: "1.6.0", url: "u", notes, sha256: "s" } });

  it.each([
    ["Исправления", "Доступна версия 1.6.0 — Исправления"],
    ["", "Доступна версия 1.6.0"],
  ])("offers the new version (notes %j), also on the login screen", async (notes, text) => {
    shell.answers.update_check = offer(notes);
    renderApp();
    const banner = await screen.findByText(text);
    expect(banner.className).toBe("update-banner-text");
    expect(screen.getByRole("button", { name: "ВОЙТИ" })).toBeTruthy();
  });

  it.each([
    ["no newer version", { available: false, current: "1.5.4", info: { version: "1.5.4", url: "", notes: "", sha256: "" } }],
    ["a failed check", () => Promise.reject("проверка обновлений: HTTP 500")],
  ])("shows nothing for %s", async (_name, answer) => {
    shell.answers.update_check = answer;
    renderApp();
    await screen.findByRole("button", { name: "ВОЙТИ" });
    await act(async () => {});
    expect(document.querySelector(".update-banner")).toBeNull();
  });

  it("installs, shows a refusal as the toast and lets the player try again or dismiss", async () => {
    shell.answers.update_check = offer("");
    const install = shell.hold("update_install");
    renderApp();
    const button = await screen.findByRole("button", { name: "Обновить" });
    button.focus();
    await userEvent.keyboard("{Enter}");
    expect(button.textContent).toBe("Обновляю…");
    expect(button.getAttribute("aria-disabled")).toBe("true");
    // Busy, it takes no second press, and keeps the keyboard's place for the answer.
    await userEvent.keyboard("{Enter}");
    expect(shell.count("update_install")).toBe(1);
    await install.reject("Целостность обновления нарушена (SHA-256 не совпал)");
    expect(screen.getByRole("alert").textContent).toBe("Целостность обновления нарушена (SHA-256 не совпал)");
    expect(button.textContent).toBe("Обновить");
    expect(button.getAttribute("aria-disabled")).toBeNull();
    expect(document.activeElement).toBe(button);
    await userEvent.click(screen.getByRole("button", { name: "✕" }));
    expect(document.querySelector(".update-banner")).toBeNull();
    expect(shell.count("update_check")).toBe(1);
  });
});

describe("title bar", () => {
  afterEach(() => {
    delete (globalThis as { __velmoran?: unknown }).__velmoran;
  });

  it.each([
    ["1.5.5", "VELMORAN LAUNCHER · 1.5.5"],
    ["", "VELMORAN LAUNCHER · 1.5.4"],
  ])("shows the version %j replies", async (reply, label) => {
    shell.answers.app_version = reply;
    renderApp();
    await screen.findByText(label);
  });

  it("keeps the built-in version when the version call fails", async () => {
    shell.answers.app_version = () => Promise.reject("нет");
    renderApp();
    await screen.findByText("VELMORAN LAUNCHER · 1.5.4");
  });

  it("its buttons call the window commands; the rest of the bar drags the window", async () => {
    const shellOps: string[] = [];
    (globalThis as { __velmoran?: unknown }).__velmoran = { shell: (op: string) => (shellOps.push(op), Promise.resolve(null)) };
    renderApp();
    const bar = (await screen.findByText(/VELMORAN LAUNCHER/)).closest("header")!;
    for (const name of ["Свернуть", "Развернуть", "Закрыть"]) await userEvent.click(within(bar).getByRole("button", { name }));
    expect(shell.log.filter((c) => c.startsWith("win_") && c !== "win_is_maximized")).toEqual(["win_minimize", "win_maximize", "win_close"]);
    expect(shellOps).toEqual([]);

    await userEvent.pointer({ keys: "[MouseLeft]", target: within(bar).getByText(/VELMORAN LAUNCHER/) });
    expect(shellOps).toEqual(["window.start_dragging"]);
    await userEvent.dblClick(bar);
    expect(shell.count("win_maximize")).toBe(2);
  });
});

describe("log-out", () => {
  it("returns to the login screen after the account server was told", async () => {
    const logout = shell.hold("auth_logout");
    await signedIn();
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(screen.getByRole("button", { name: "ИГРАТЬ" })).toBeTruthy();
    await logout.resolve(null);
    await screen.findByRole("button", { name: "ВОЙТИ" });
    expect(screen.queryByRole("button", { name: "ИГРАТЬ" })).toBeNull();
  });

  it("shows that it is busy and takes one click until the answer", async () => {
    const logout = shell.hold("auth_logout");
    await signedIn();
    const button = screen.getByRole("button", { name: "Выйти" });
    await userEvent.click(button);
    expect(button.getAttribute("aria-busy")).toBe("true");
    await userEvent.click(button);
    await userEvent.click(button);
    expect(shell.count("auth_logout")).toBe(1);
    await logout.resolve(null);
    await screen.findByRole("button", { name: "ВОЙТИ" });
  });

  it("a rejected log-out keeps the player signed in and shows the text", async () => {
    const logout = shell.hold("auth_logout");
    await signedIn();
    const button = screen.getByRole("button", { name: "Выйти" });
    await userEvent.click(button);
    await logout.reject("Не удалось сохранить настройки: Read-only file system");
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось сохранить настройки: Read-only file system");
    expect(screen.getByRole("button", { name: "ИГРАТЬ" })).toBeTruthy();
    // Free again for another try.
    expect(button.getAttribute("aria-busy")).toBe("false");
    shell.answers.auth_logout = null;
    await userEvent.click(button);
    await screen.findByRole("button", { name: "ВОЙТИ" });
    expect(shell.count("auth_logout")).toBe(2);
  });
});
