// The page's way out to the native side. The shell injects `window.__velmoran` into our top frame:
// it carries the run's key, posts each call to the shell and unwraps the reply, so a failed command
// rejects with its plain error text (never an Error object: pages show it as it is).

export type Listener = (payload: unknown) => void;

export interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Adds one more listener; the subscription lasts as long as the page.
  listen(event: string, listener: Listener): void;
}

interface InjectedBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, listener: Listener): Promise<unknown>;
  shell(op: string, args: Record<string, unknown>): Promise<unknown>;
}

function injected(): InjectedBridge | undefined {
  return (globalThis as { __velmoran?: InjectedBridge }).__velmoran;
}

export const shellTransport: Transport = {
  invoke(cmd, args) {
    const bridge = injected();
    if (!bridge) return Promise.reject("the shell bridge is not available");
    return bridge.invoke(cmd, args);
  },
  listen(event, listener) {
    // The listen call's own promise is dropped: a failed subscription leaves the page without it.
    injected()?.listen(event, listener).catch(() => undefined);
  },
};

// The title bar's drag region: the shell moves the window with the pointer. This is the shell's own
// window operation (granted to our page), not a launcher command, so it stays outside `api`.
export function startWindowDrag(): void {
  injected()?.shell("window.start_dragging", {}).catch(() => undefined);
}
