// @vitest-environment jsdom
// Where the keyboard is: on Play after sign-in, on a dialog while it is open, back on the button
// that opened it afterwards.
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SESSION, installFakeShell, type FakeShell } from "../testing/fakeShell";
import { App } from "../App";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  // No skin: the profile dialog shows its text instead of the 3D preview.
  shell.answers.skin_get = null;
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const focused = () => document.activeElement;

describe("focus", () => {
  it("lands on Play after sign-in", async () => {
    render(<App />);
    shell.answers.auth_login = { ok: true, auth: SESSION };
    await userEvent.type(await screen.findByPlaceholderText("Игровой ник"), "Player");
    await userEvent.type(screen.getByPlaceholderText("Пароль"), "pw{Enter}");
    const play = await screen.findByRole("button", { name: "ИГРАТЬ" });
    await waitFor(() => expect(focused()).toBe(play));
  });

  // A focused control that turns disabled drops the keyboard in the web view: Tab then reaches
  // nothing until a click. Play stays enabled for the keyboard and only refuses presses.
  it("stays on Play through a failed launch and a game that runs and ends; Tab moves on from it", async () => {
    shell.answers.auth_restore = SESSION;
    render(<App />);
    const play = await screen.findByRole("button", { name: "ИГРАТЬ" });
    await waitFor(() => expect(focused()).toBe(play));

    const failing = shell.hold("game_launch");
    await userEvent.keyboard("{Enter}");
    expect(play.textContent).toBe("ЗАГРУЗКА…");
    expect(play).toHaveProperty("disabled", false);
    expect(play.getAttribute("aria-disabled")).toBe("true");
    await userEvent.keyboard("{Enter}"); // refused while busy
    expect(shell.count("game_launch")).toBe(1);
    await failing.resolve({ ok: false, error: "Сервер недоступен" });
    await waitFor(() => expect(play.textContent).toBe("ИГРАТЬ"));
    expect(focused()).toBe(play);

    shell.answers.game_launch = { ok: true };
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(shell.count("game_launch")).toBe(2));
    act(() => shell.fire("game:state", "running"));
    expect(play.textContent).toBe("В ИГРЕ");
    expect(focused()).toBe(play);
    act(() => shell.fire("game:state", "idle"));
    expect(play.textContent).toBe("ИГРАТЬ");
    expect(focused()).toBe(play);
    await userEvent.tab({ shift: true });
    expect(focused()).toBe(screen.getByRole("button", { name: "Настройки" }));
    await userEvent.tab();
    expect(focused()).toBe(play);
  });

  it.each([
    ["a refused sign-in", "Player", "pw", { ok: false, error: "Неверный пароль" }, "Пароль"],
    ["a rejected call", "Player", "pw", () => Promise.reject("command `auth_login` not found"), "Пароль"],
    ["an empty nick", "", "pw", null, "Игровой ник"],
  ])("after %s sent with the button, the keyboard is on the field to correct", async (_name, nick, password, answer, field) => {
    render(<App />);
    shell.answers.auth_login = answer;
    const nickField = await screen.findByPlaceholderText("Игровой ник");
    if (nick) await userEvent.type(nickField, nick);
    await userEvent.type(screen.getByPlaceholderText("Пароль"), password);
    await userEvent.click(screen.getByRole("button", { name: "ВОЙТИ" }));
    await screen.findByRole("alert");
    await waitFor(() => expect(focused()).toBe(screen.getByPlaceholderText(field)));
  });

  it("leaves the keyboard in the password field after a refused Enter there", async () => {
    render(<App />);
    shell.answers.auth_login = { ok: false, error: "Неверный пароль" };
    await userEvent.type(await screen.findByPlaceholderText("Игровой ник"), "Player");
    await userEvent.type(screen.getByPlaceholderText("Пароль"), "pw{Enter}");
    await screen.findByRole("alert");
    expect(focused()).toBe(screen.getByPlaceholderText("Пароль"));
  });

  // Tab goes as the window is drawn, from the top: the title bar, the update banner just under
  // it, then the screen (the login screen's mode tabs above its fields; the side bar before the hero).
  it.each([
    ["login", null, ["Вход", "Регистрация", "Игровой ник", "Пароль", "ВОЙТИ"]],
    ["home", SESSION, ["Velmoran Community", "Профиль и скин", "Выйти", "Сменить фон", "Настройки", "ИГРАТЬ"]],
  ])("Tab on the %s screen goes title bar, banner, screen", async (_screen, restored, rest) => {
    // The server chip's tooltip opens on focus and measures itself; jsdom has no layout to observe.
    vi.stubGlobal("ResizeObserver", class { observe() {} unobserve() {} disconnect() {} });
    shell.answers.auth_restore = restored;
    shell.answers.update_check = { available: true, current: "1.5.4", info: { version: "1.6.0", url: "u", notes: "", sha256: "s" } };
    render(<App />);
    await screen.findByRole("button", { name: "Обновить" });
    (document.activeElement as HTMLElement | null)?.blur();
    const order: string[] = [];
    for (let i = 0; i < 5 + rest.length; i++) {
      await userEvent.tab();
      const at = focused() as HTMLElement;
      order.push(at.getAttribute("aria-label") ?? at.getAttribute("placeholder") ?? at.textContent ?? "");
    }
    expect(order).toEqual(["Свернуть", "Развернуть", "Закрыть", "Обновить", "✕", ...rest]);
  });

  it.each([
    ["Настройки", "Настройки", "escape"],
    ["Сменить фон", "Быстрый выбор фона", "escape"],
    ["Профиль и скин", "Профиль и скин", "escape"],
    ["Настройки", "Настройки", "close button"],
    ["Профиль и скин", "Профиль и скин", "close button"],
    ["Сменить фон", "Быстрый выбор фона", "done button"],
  ])("%s opens %s with the focus and gets it back when closed by %s", async (opener, dialog, how) => {
    shell.answers.auth_restore = SESSION;
    render(<App />);
    await screen.findByRole("button", { name: "ИГРАТЬ" });
    const button = screen.getByRole("button", { name: opener });
    await userEvent.click(button);
    const panel = await screen.findByRole("dialog", { name: dialog });
    expect(focused()).toBe(panel);
    // Tab goes on into the dialog; nothing holds it there.
    await userEvent.tab();
    expect(panel.contains(focused())).toBe(true);

    if (how === "escape") await userEvent.keyboard("{Escape}");
    else if (how === "close button") await userEvent.click(within(panel).getByRole("button", { name: "Закрыть" }));
    else await userEvent.click(within(panel).getByRole("button", { name: "Готово" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(focused()).toBe(button);
  });
});
