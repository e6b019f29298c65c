// Screens and dialogs after something happened in them: an error line shown, a button busy with a
// request that has not answered. The layout and accessibility checks run on each besides the
// states every screen and dialog opens in. `open` goes to openPage; `act` brings the state about
// and returns once it shows; `root` is what the layout check looks at.
// A 1 x 1 PNG: not a skin's size.
const ONE_PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");

const UPDATE = { available: true, current: "1.5.4", info: { version: "1.6.0", url: "", notes: "Новые фоны и исправления", sha256: "" } };

async function signIn(page) {
  await page.getByPlaceholder("Игровой ник").fill("Steve");
  await page.getByPlaceholder("Пароль").fill("secret");
  await page.getByRole("button", { name: "ВОЙТИ" }).click();
}

async function checkForUpdate(page) {
  await page.locator(".st-nav-item", { hasText: "Обновления" }).click();
  await page.getByRole("button", { name: "Проверить обновления" }).click();
}

export const STATES = [
  {
    name: "login-error",
    open: { screen: "login", answers: { auth_login: { ok: false, error: "Неверный логин или пароль" } } },
    act: async (page) => {
      await signIn(page);
      await page.locator(".login-dock-error").waitFor();
    },
    root: ".shell",
  },
  {
    name: "login-busy",
    open: { screen: "login", answers: { auth_login: { hold: true } } },
    act: async (page) => {
      await signIn(page);
      await page.getByRole("button", { name: "ВХОД…" }).waitFor();
    },
    root: ".shell",
  },
  // The launcher's update offered at start: the banner under the title bar, over either screen.
  ...["login", "home"].map((screen) => ({
    name: `${screen}-update-offered`,
    open: { screen, answers: { update_check: UPDATE } },
    act: async (page) => {
      await page.locator(".update-banner").waitFor();
    },
    root: ".shell",
  })),
  {
    name: "home-busy",
    open: { answers: { game_launch: { hold: true } } },
    act: async (page) => {
      await page.getByRole("button", { name: "ИГРАТЬ" }).click();
      await page.locator(".progress-wrap").waitFor();
    },
    root: ".shell",
  },
  {
    name: "skin-error",
    open: { dialog: "skin" },
    // Refused with an error line under the drop zone.
    act: async (page) => {
      await page.locator(".sk-main input[type=file]").setInputFiles({ name: "small.png", mimeType: "image/png", buffer: ONE_PIXEL });
      await page.locator(".sk-main .form-error").waitFor();
    },
    root: ".sk-shell",
  },
  {
    name: "settings-checking",
    open: { dialog: "settings", answers: { update_check: { hold: true } } },
    act: async (page) => {
      await checkForUpdate(page);
      await page.getByText("Проверяю…").waitFor();
    },
    root: ".st-shell",
  },
  {
    name: "settings-update-available",
    // The offer also comes up as the banner at start; the dialog lies over it.
    open: { dialog: "settings", answers: { update_check: UPDATE } },
    act: async (page) => {
      await page.locator(".update-banner").waitFor();
      await checkForUpdate(page);
      await page.getByRole("button", { name: "Обновить", exact: true }).last().waitFor();
    },
    root: ".st-shell",
  },
];
