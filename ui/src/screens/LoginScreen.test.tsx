// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fileSrcUrl } from "../api";
import { SESSION, installFakeShell, type FakeShell } from "../testing/fakeShell";
import { LoginScreen } from "./LoginScreen";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(cleanup);

function renderLogin(path: string | null = null, onSignedIn = vi.fn()) {
  const view = render(
    <LoginScreen backgroundSrc={path && fileSrcUrl(path)} backgroundPath={path} version="1.21.1" onSignedIn={onSignedIn} />,
  );
  return { ...view, onSignedIn };
}

const nickField = () => screen.getByLabelText("Никнейм") as HTMLInputElement;
const passwordField = () => screen.getByLabelText("Пароль") as HTMLInputElement;
const repeatField = () => screen.queryByLabelText("Повтор") as HTMLInputElement | null;
const errorLine = () => document.querySelector(".login-dock-error")?.textContent ?? null;
const authCalls = () => shell.calls.filter((c) => c.cmd.startsWith("auth_"));

async function fill(nick: string, password: string, repeat?: string) {
  if (nick) await userEvent.type(nickField(), nick);
  if (password) await userEvent.type(passwordField(), password);
  if (repeat) await userEvent.type(repeatField()!, repeat);
}

describe("login form", () => {
  it("starts in sign-in mode with the nick focused and the browser's autofill hints", () => {
    renderLogin();
    expect(document.activeElement).toBe(nickField());
    expect(nickField().autocomplete).toBe("username");
    expect(passwordField().autocomplete).toBe("current-password");
    expect(repeatField()).toBeNull();
    expect(screen.getByText("Войдите через аккаунт velmoran.net для запуска")).toBeTruthy();
    expect(screen.getByText("1.21.1 · NeoForge")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "Вход" }).className).toBe("login-mode-btn active");
  });

  it.each<[string, "login" | "register", string, string, string, string]>([
    ["a nick of spaces", "login", "   ", "secret", "", "Введите игровой ник."],
    ["no password", "login", "Steve", "", "", "Введите пароль."],
    ["a short password even when repeated", "register", "Steve", "abc", "abc", "Пароль должен быть не короче 4 символов."],
    ["a differing repeat", "register", "Steve", "abcd", "abce", "Пароли не совпадают."],
    ["no nick before no password", "register", "", "", "", "Введите игровой ник."],
  ])("refuses %s without a request", async (_name, mode, nick, password, repeat, text) => {
    renderLogin();
    if (mode === "register") await userEvent.click(screen.getByRole("tab", { name: "Регистрация" }));
    await fill(nick, password, repeat);
    await userEvent.click(screen.getByRole("button", { name: mode === "register" ? "СОЗДАТЬ" : "ВОЙТИ" }));
    expect(errorLine()).toBe(text);
    expect(authCalls()).toEqual([]);
  });

  it("signs in with the nick as typed and a password of any length, and hands the session over", async () => {
    shell.answers.auth_login = { ok: true, auth: SESSION };
    const { onSignedIn } = renderLogin();
    await fill("  Steve ", "x");
    await userEvent.keyboard("{Enter}");
    expect(authCalls()).toEqual([{ cmd: "auth_login", args: { nick: "  Steve ", password: "x" } }]);
    expect(onSignedIn).toHaveBeenCalledWith(SESSION);
  });

  it("registers through its own command", async () => {
    shell.answers.auth_register = { ok: true, auth: SESSION };
    const { onSignedIn } = renderLogin();
    await userEvent.click(screen.getByRole("tab", { name: "Регистрация" }));
    expect(screen.getByText("Создайте аккаунт сразу в лаунчере")).toBeTruthy();
    expect(passwordField().autocomplete).toBe("new-password");
    expect(repeatField()!.autocomplete).toBe("new-password");
    await fill("Steve", "abcd", "abcd");
    await userEvent.click(screen.getByRole("button", { name: "СОЗДАТЬ" }));
    expect(authCalls()).toEqual([{ cmd: "auth_register", args: { nick: "Steve", password: "abcd" } }]);
    expect(onSignedIn).toHaveBeenCalledWith(SESSION);
  });

  it.each<["login" | "register", object, string]>([
    ["login", { ok: false, error: "Неверный ник или пароль." }, "Неверный ник или пароль."],
    ["login", { ok: false }, "Ошибка входа"],
    ["login", { ok: true }, "Ошибка входа"],
    ["register", { ok: false, error: "Ник занят" }, "Ник занят"],
    ["register", { ok: false }, "Ошибка регистрации"],
  ])("in %s mode shows the reply %j as %j and keeps the fields", async (mode, reply, text) => {
    shell.answers[mode === "register" ? "auth_register" : "auth_login"] = reply;
    const { onSignedIn } = renderLogin();
    if (mode === "register") await userEvent.click(screen.getByRole("tab", { name: "Регистрация" }));
    await fill("Steve", "abcd", mode === "register" ? "abcd" : undefined);
    await userEvent.keyboard("{Enter}");
    expect(errorLine()).toBe(text);
    expect(onSignedIn).not.toHaveBeenCalled();
    expect(nickField().value).toBe("Steve");
    expect(passwordField().value).toBe("abcd");
  });

  it("is busy while the request runs: Enter sends nothing more", async () => {
    const login = shell.hold("auth_login");
    renderLogin();
    await fill("Steve", "pw");
    await userEvent.keyboard("{Enter}");
    const button = screen.getByRole("button", { name: "ВХОД…" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await userEvent.type(passwordField(), "{Enter}");
    expect(authCalls()).toHaveLength(1);
    await login.resolve({ ok: false, error: "Сервер авторизации недоступен. Проверьте интернет или антивирус." });
    expect(screen.getByRole("button", { name: "ВОЙТИ" })).toHaveProperty("disabled", false);
    expect(errorLine()).toBe("Сервер авторизации недоступен. Проверьте интернет или антивирус.");
  });

  it.each<[string, "login" | "register", string, string, string]>([
    ["registration", "register", "auth_register", "СОЗДАЮ…", "СОЗДАТЬ"],
    ["sign-in", "login", "auth_login", "ВХОД…", "ВОЙТИ"],
  ])("a rejected %s call shows its text and frees the form for another try", async (_name, mode, cmd, busy, idle) => {
    const call = shell.hold(cmd);
    renderLogin();
    if (mode === "register") await userEvent.click(screen.getByRole("tab", { name: "Регистрация" }));
    await fill("Steve", "abcd", mode === "register" ? "abcd" : undefined);
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: busy })).toHaveProperty("disabled", true);
    await call.reject(`command \`${cmd}\` not found`);
    expect(screen.getByRole("button", { name: idle })).toHaveProperty("disabled", false);
    expect(errorLine()).toBe(`command \`${cmd}\` not found`);
    expect(nickField().value).toBe("Steve");

    // The next try goes out and its answer is shown as usual.
    shell.answers[cmd] = { ok: false, error: "Неверный ник или пароль." };
    await userEvent.keyboard("{Enter}");
    await act(async () => {});
    expect(shell.count(cmd)).toBe(2);
    expect(errorLine()).toBe("Неверный ник или пароль.");
  });

  it("takes at most 16 characters of nick", async () => {
    renderLogin();
    await userEvent.type(nickField(), "abcdefghijklmnopq");
    expect(nickField().value).toBe("abcdefghijklmnop");
  });

  it("switching modes clears the error and keeps what was typed, the hidden repeat too", async () => {
    renderLogin();
    await userEvent.click(screen.getByRole("tab", { name: "Регистрация" }));
    await fill("Steve", "abcd", "abce");
    await userEvent.keyboard("{Enter}");
    expect(errorLine()).toBe("Пароли не совпадают.");
    await userEvent.click(screen.getByRole("tab", { name: "Вход" }));
    expect(errorLine()).toBeNull();
    expect(repeatField()).toBeNull();
    await userEvent.click(screen.getByRole("tab", { name: "Регистрация" }));
    expect(repeatField()!.value).toBe("abce");
    expect(nickField().value).toBe("Steve");
  });
});

describe("login background", () => {
  it("asks for no picture without a file, and draws the stylesheet's gradient", () => {
    renderLogin(null);
    expect(shell.count("background_get_data_url")).toBe(0);
    expect(document.querySelector(".hero-bg")).toBeNull();
  });

  it.each([
    ["/bg/city.png", "IMG"],
    ["/bg/clip.mp4", "VIDEO"],
    ["/bg/clip.webm", "VIDEO"],
    ["/bg/CLIP.MP4", "VIDEO"], // the native side serves it as video/mp4
  ])("shows %s in a %s element", async (path, tag) => {
    renderLogin(path);
    const element = await vi.waitFor(() => {
      const found = document.querySelector(".hero-bg");
      if (!found) throw new Error("no background yet");
      return found;
    });
    expect(element.tagName).toBe(tag);
    expect(element.getAttribute("src")).toBe(`data:image/png;base64,${btoa(path)}`);
    expect(element.getAttribute("draggable")).toBe("false");
  });

  it.each([
    ["an empty reply", ""],
    ["a null reply", null],
    ["a failure", () => Promise.reject("нет")],
  ])("%s shows no background", async (_name, answer) => {
    shell.answers.background_get_data_url = answer;
    renderLogin("/bg/city.png");
    await act(async () => {});
    expect(document.querySelector(".hero-bg")).toBeNull();
  });

  it("keeps the shown picture until the next reply, drops a reply for an older file, clears at once without one", async () => {
    const { rerender, onSignedIn } = renderLogin("/bg/a.png");
    const at = (path: string | null) => (
      <LoginScreen backgroundSrc={path && fileSrcUrl(path)} backgroundPath={path} onSignedIn={onSignedIn} />
    );
    const shown = () => document.querySelector(".hero-bg")?.getAttribute("src");
    const picture = (path: string) => `data:image/png;base64,${btoa(path)}`;
    await vi.waitFor(() => expect(shown()).toBe(picture("/bg/a.png")));

    const slowB = shell.hold("background_get_data_url");
    rerender(at("/bg/b.png"));
    await act(async () => {});
    expect(shown()).toBe(picture("/bg/a.png"));
    rerender(at("/bg/c.png"));
    await vi.waitFor(() => expect(shown()).toBe(picture("/bg/c.png")));
    await slowB.resolve(picture("/bg/b.png"));
    expect(shown()).toBe(picture("/bg/c.png"));

    rerender(at(null));
    expect(shown()).toBeUndefined();
    expect(shell.argsOf("background_get_data_url")).toEqual([{ path: "/bg/a.png" }, { path: "/bg/b.png" }, { path: "/bg/c.png" }]);
  });
});
