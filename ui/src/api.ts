// `api`: every launcher command and event subscription the page can make, in nine groups.
// Each member returns the bridge's promise unchanged: no retry, no time-out, no cache and no
// mapping of errors. The argument keys are the contract with the native side's argument names.
import { shellTransport, type Listener, type Transport } from "./bridge";
import type {
  AuthResult,
  AuthState,
  BackgroundEntry,
  GameProgress,
  ImportResult,
  LaunchResult,
  Settings,
  SkinState,
  StoreShape,
  UpdateCheck,
  UserTheme,
  WorkshopItem,
} from "./types";

let transport: Transport = shellTransport;

// Tests put a fake transport underneath; the page itself never calls this.
export function useTransport(next: Transport): void {
  transport = next;
}

function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return transport.invoke(cmd, args) as Promise<T>;
}

function on<T>(event: string) {
  return (callback: (payload: T) => void): void => {
    transport.listen(event, callback as Listener);
  };
}

export const api = {
  win: {
    minimize: () => call<null>("win_minimize"),
    maximize: () => call<null>("win_maximize"),
    close: () => call<null>("win_close"),
    isMaximized: () => call<boolean>("win_is_maximized"),
    onMaximized: on<unknown>("win:maximized"),
  },
  store: {
    get: () => call<StoreShape>("store_get"),
    setSettings: (patch: Partial<Settings>) => call<Settings>("store_set_settings", { patch }),
  },
  skin: {
    get: () => call<SkinState>("skin_get"),
    // Whether the picture of a data URL is a skin the launcher takes; asked before the page decodes it.
    check: (dataUrl: string) => call<boolean>("skin_check", { dataUrl }),
    set: (dataUrl: string, model: string) =>
      call<SkinState | null>("skin_set", { payload: { dataUrl, model } }),
    setModel: (model: string) => call<SkinState>("skin_set_model", { model }),
    reset: () => call<SkinState>("skin_reset"),
  },
  backgrounds: {
    list: () => call<BackgroundEntry[]>("backgrounds_list"),
    add: () => call<BackgroundEntry | null>("backgrounds_add"),
    remove: (id: string) => call<BackgroundEntry[]>("backgrounds_remove", { id }),
    getDataUrl: (path: string) => call<string | null>("background_get_data_url", { path }),
    // Whether the background of the id is a video the launcher is still measuring.
    pending: (id: string) => call<boolean>("background_pending", { id }),
    // The web view played the file's video at width × height, past the bounds: the launcher refuses
    // those bytes for good (true when it did).
    refused: (path: string, width: number, height: number) =>
      call<boolean>("background_refused", { path, width, height }),
    // The launcher is done measuring a video the last listing left out: list again.
    onChanged: on<null>("backgrounds:changed"),
  },
  app: {
    version: () => call<string>("app_version"),
    pickJava: () => call<string | null>("app_pick_java"),
    setLastServer: (id: string) => call<null>("app_set_last_server", { id }),
    openExternal: (url: string) => call<null>("app_open_external", { url }),
    openGameDir: () => call<null>("app_open_game_dir"),
    getGameDir: () => call<string>("app_get_game_dir"),
    pickGameDir: () => call<string | null>("app_pick_game_dir"),
    resetGameDir: () => call<string>("app_reset_game_dir"),
    getDiskFree: (path: string) => call<number | null>("app_get_disk_free", { path }),
    getSystemMemory: () => call<number>("app_get_system_memory"),
    migrateGameDir: (src: string, dst: string) => call<null>("app_migrate_game_dir", { src, dst }),
    updateCheck: () => call<UpdateCheck>("update_check"),
    updateInstall: () => call<null>("update_install"),
  },
  auth: {
    login: (nick: string, password: string) => call<AuthResult>("auth_login", { nick, password }),
    register: (nick: string, password: string) => call<AuthResult>("auth_register", { nick, password }),
    restore: () => call<AuthState | null>("auth_restore"),
    logout: () => call<null>("auth_logout"),
  },
  theme: {
    get: () => call<UserTheme | null>("theme_get"),
    set: (theme: UserTheme) => call<UserTheme>("theme_set", { theme }),
    reset: () => call<null>("theme_reset"),
    export: () => call<string>("theme_export"),
    import: () => call<ImportResult>("theme_import"),
  },
  workshop: {
    list: () => call<WorkshopItem[]>("workshop_list"),
    publish: (item: WorkshopItem) => call<WorkshopItem>("workshop_publish", { item }),
    install: (id: string) => call<ImportResult>("workshop_install", { id }),
    uninstall: (id: string) => call<null>("workshop_uninstall", { id }),
    like: (id: string) => call<WorkshopItem[]>("workshop_like", { id }),
  },
  game: {
    launch: () => call<LaunchResult>("game_launch"),
    onProgress: on<GameProgress>("game:progress"),
    onState: on<"running" | "idle">("game:state"),
    onLog: on<string>("game:log"),
    onExit: on<number | null>("game:exit"),
    onError: on<string>("game:error"),
  },
};

// The shell's file-asset URL of a local path: the path is one percent-encoded URI component, so its
// extension stays at the end. Nothing is served from it; callers test extensions and show pictures.
export function fileSrcUrl(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}
