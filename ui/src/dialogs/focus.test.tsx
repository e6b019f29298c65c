// @vitest-environment jsdom
// Where the keyboard is: on Play after sign-in, on a dialog while it is open, back on the button
// that opened it afterwards.
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SESSION, installFakeShell, type FakeShell } from "../testing/fakeShell";
import { App } from "../App";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  // No skin: the profile dialog shows its text instead of the 3D preview.
  shell.answers.skin_get = null;
});
afterEach(cleanup);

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
