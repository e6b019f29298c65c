// The start-up calls, in the order the native side expects them, and the event subscriptions made
// while the first call runs. Guarded to run once per page load, so a development double mount
// subscribes and boots once, as the production build does.
import { api } from "./api";

export interface BootEntry {
  cmd: string;
  state: "pending" | "ok" | "error";
  reply?: unknown;
  error?: string;
}

export interface BootEvent {
  event: string;
  payload: unknown;
}

type Sink = { entry(e: BootEntry): void; event(e: BootEvent): void };

let started = false;

function track<T>(sink: Sink, cmd: string, promise: Promise<T>): Promise<T | undefined> {
  sink.entry({ cmd, state: "pending" });
  return promise.then(
    (reply) => {
      sink.entry({ cmd, state: "ok", reply });
      return reply;
    },
    (error: unknown) => {
      sink.entry({ cmd, state: "error", error: String(error) });
      return undefined;
    },
  );
}

export async function boot(sink: Sink): Promise<void> {
  if (started) return;
  started = true;

  const storeReply = track(sink, "store_get", api.store.get());
  const events = ["game:progress", "game:state", "game:exit", "game:error"] as const;
  api.game.onProgress((p) => sink.event({ event: events[0], payload: p }));
  api.game.onState((p) => sink.event({ event: events[1], payload: p }));
  api.game.onExit((p) => sink.event({ event: events[2], payload: p }));
  api.game.onError((p) => sink.event({ event: events[3], payload: p }));
  api.win.onMaximized((p) => sink.event({ event: "win:maximized", payload: p }));
  await storeReply;

  void track(sink, "skin_get", api.skin.get());
  void track(sink, "backgrounds_list", api.backgrounds.list());
  await track(sink, "auth_restore", api.auth.restore());
  void track(sink, "update_check", api.app.updateCheck());
  void track(sink, "win_is_maximized", api.win.isMaximized());
  void track(sink, "app_version", api.app.version());
}
