// The fake shell bridge the browser tests put into the built page before its scripts run, in place
// of the one the launcher's window injects. It answers every command the page sends from a small
// store kept in the page, records each call in `window.__fake.calls`, and lets a test fire events
// (`window.__fake.emit`). The page cannot tell it from the real bridge: commands resolve with their
// value or reject with a plain text, as the shell's do.
//
// Runs as an init script: it receives one serialisable config object (see harness.mjs).
(config) => {
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const state = {
    store: clone(config.store),
    skin: clone(config.skin),
    backgrounds: clone(config.backgrounds),
    works: clone(config.works),
    session: clone(config.session),
  };
  const listeners = new Map();
  const calls = [];

  // Pictures for the listed .png backgrounds: a gradient in the file's own colours, made once.
  const pictures = new Map();
  function picture(path) {
    if (!pictures.has(path)) {
      let hash = 0;
      for (const ch of path) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
      const canvas = document.createElement("canvas");
      canvas.width = 320;
      canvas.height = 180;
      const g = canvas.getContext("2d");
      const gradient = g.createLinearGradient(0, 0, 320, 180);
      gradient.addColorStop(0, `hsl(${hash % 360} 45% 30%)`);
      gradient.addColorStop(1, `hsl(${(hash >> 9) % 360} 50% 12%)`);
      g.fillStyle = gradient;
      g.fillRect(0, 0, 320, 180);
      pictures.set(path, canvas.toDataURL("image/png"));
    }
    return pictures.get(path);
  }

  const handlers = {
    store_get: () => state.store,
    store_set_settings: ({ patch }) => {
      state.store.settings = { ...state.store.settings, ...patch };
      return state.store.settings;
    },
    skin_get: () => state.skin,
    skin_check: () => true,
    skin_set: ({ payload }) => {
      state.skin = { pngBase64: String(payload.dataUrl).replace(/^data:image\/png;base64,/, ""), model: payload.model };
      return state.skin;
    },
    skin_set_model: ({ model }) => {
      state.skin = { ...state.skin, model };
      return state.skin;
    },
    skin_reset: () => state.skin,
    backgrounds_list: () => state.backgrounds,
    backgrounds_add: () => null,
    backgrounds_remove: ({ id }) => (state.backgrounds = state.backgrounds.filter((b) => b.id !== id)),
    background_pending: () => false,
    background_get_data_url: ({ path }) => config.files[path] ?? (String(path).endsWith(".png") ? picture(path) : null),
    auth_restore: () => state.session,
    auth_login: ({ nick }) => ({ ok: true, auth: { token: "t", nick, uuid: "u" } }),
    auth_register: ({ nick }) => ({ ok: true, auth: { token: "t", nick, uuid: "u" } }),
    auth_logout: () => null,
    update_check: () => ({ available: false, current: "1.5.4", info: { version: "1.5.4", url: "", notes: "", sha256: "" } }),
    app_version: () => "1.5.4",
    app_set_last_server: () => null,
    app_get_game_dir: () => "/home/player/.velmoran/game",
    app_get_disk_free: () => 120, // GiB
    app_get_system_memory: () => 16384, // MiB
    win_is_maximized: () => false,
    theme_get: () => state.store.settings.userTheme ?? null,
    workshop_list: () => state.works,
    workshop_install: ({ id }) => {
      const work = state.works.find((w) => w.id === id);
      if (!work) throw `no work ${id}`;
      work.installed = true;
      work.downloads += 1;
      return { theme: work.theme, backgroundId: null };
    },
    workshop_like: ({ id }) => {
      const work = state.works.find((w) => w.id === id);
      if (work) [work.liked, work.likes] = [!work.liked, work.likes + (work.liked ? -1 : 1)];
      return state.works;
    },
    theme_set: ({ theme }) => theme,
    theme_reset: () => null,
    game_launch: () => ({ ok: true }),
  };

  function invoke(cmd, args = {}) {
    calls.push({ cmd, args: clone(args) });
    if (Object.hasOwn(config.answers, cmd)) {
      const answer = config.answers[cmd];
      if (answer && typeof answer === "object" && "hold" in answer) return new Promise(() => undefined); // never answers: busy
      return answer && typeof answer === "object" && "reject" in answer
        ? Promise.reject(answer.reject)
        : Promise.resolve(clone(answer));
    }
    const handler = handlers[cmd];
    if (!handler) return Promise.resolve(null);
    // Replies come later, as from the native side; a thrown text is a rejection.
    return new Promise((resolve) => setTimeout(resolve, 0)).then(() => clone(handler(args)));
  }

  window.__velmoran = {
    invoke,
    listen(event, listener) {
      listeners.set(event, [...(listeners.get(event) ?? []), listener]);
      return Promise.resolve(null);
    },
    shell: () => Promise.resolve(null),
  };
  window.__fake = {
    calls,
    state,
    emit(event, payload) {
      for (const listener of listeners.get(event) ?? []) listener(payload);
    },
  };
};
