// A fake shell for the page's component tests: it records every call and subscription in order,
// answers commands from a table (or holds one until the test settles it) and fires events.
// `new FakeShell()` answers nothing but null (a dialog's test sets the commands it needs with `on`
// and `fail`); `installFakeShell()` also answers the calls the whole page makes when it boots.
import { act } from "@testing-library/react";
import { MotionGlobalConfig } from "framer-motion";
import { useTransport } from "../api";
import type { Listener, Transport } from "../bridge";
import type { BackgroundEntry, Settings, StoreShape } from "../types";

// Screen changes finish at once, so a test never waits for an exit animation.
MotionGlobalConfig.skipAnimations = true;

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface Held {
  resolve(value: unknown): Promise<void>;
  reject(reason: unknown): Promise<void>;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const SETTINGS: Settings = {
  nickname: "Player",
  authUrl: "https://velmoran.net",
  backgroundId: "b:city.png",
  scene: "auto",
  userTheme: null,
  memoryMb: 4096,
  resolutionW: 1920,
  resolutionH: 1080,
  fullscreen: false,
  closeOnPlay: false,
  gameDir: null,
};

export function store(patch: Partial<StoreShape> = {}, settings: Partial<Settings> = {}): StoreShape {
  return {
    settings: { ...SETTINGS, ...settings },
    skin: null,
    backgrounds: [],
    lastVersion: "1.21.1",
    lastServer: "create",
    auth: null,
    ...patch,
  };
}

export const CITY: BackgroundEntry = { id: "b:city.png", name: "city", file: "/res/backgrounds/city.png", builtin: true, category: "Город", held: false };
export const SPACE: BackgroundEntry = { id: "b:space.png", name: "space", file: "/res/backgrounds/space.png", builtin: true, category: "Космос", held: false };
export const SESSION = { token: "token-1", nick: "Player", uuid: "uuid-1" };

export class FakeShell implements Transport {
  log: string[] = [];
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  answers: Record<string, Answer> = {};
  private listeners = new Map<string, Listener[]>();
  private held = new Map<string, Promise<unknown>[]>();

  // A value, or a function of the arguments returning a value or a promise.
  on(cmd: string, reply: Answer): this {
    this.answers[cmd] = reply;
    return this;
  }

  // Rejects like the native side: with the plain error text.
  fail(cmd: string, text: string): this {
    this.answers[cmd] = () => Promise.reject(text);
    return this;
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.log.push(cmd);
    this.calls.push({ cmd, args });
    const waiting = this.held.get(cmd)?.shift();
    if (waiting) return waiting;
    if (!(cmd in this.answers)) return Promise.resolve(null);
    const answer = this.answers[cmd];
    return Promise.resolve().then(() => (typeof answer === "function" ? (answer as (a: typeof args) => unknown)(args) : answer));
  }

  listen(event: string, listener: Listener): void {
    this.log.push(`listen ${event}`);
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener]);
  }

  // The next call of `cmd` waits until the test settles it.
  hold(cmd: string): Held {
    let settle: { resolve(v: unknown): void; reject(e: unknown): void } = { resolve() {}, reject() {} };
    const promise = new Promise<unknown>((resolve, reject) => {
      settle = { resolve, reject };
    });
    this.held.set(cmd, [...(this.held.get(cmd) ?? []), promise]);
    return {
      resolve: (value) => act(async () => settle.resolve(value)),
      reject: (error) => act(async () => settle.reject(error)),
    };
  }

  fire(event: string, payload: unknown): void {
    act(() => {
      for (const listener of this.listeners.get(event) ?? []) listener(payload);
    });
  }

  names(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  count(cmd: string): number {
    return this.log.filter((c) => c === cmd).length;
  }

  argsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

// What the page asks for while it boots: a stored store without a session, the default skin, two
// backgrounds, no update.
function bootAnswers(): Record<string, Answer> {
  return {
    store_get: store(),
    skin_get: { pngBase64: "U0tJTg==", model: "classic" },
    backgrounds_list: [CITY, SPACE],
    auth_restore: null,
    update_check: { available: false, current: "1.5.4", info: { version: "1.5.4", url: "", notes: "", sha256: "" } },
    win_is_maximized: false,
    app_version: "1.5.4",
    background_get_data_url: (args: Record<string, unknown>) => `data:image/png;base64,${btoa(String(args.path))}`,
  };
}

export function installFakeShell(): FakeShell {
  const shell = new FakeShell();
  Object.assign(shell.answers, bootAnswers());
  useTransport(shell);
  return shell;
}
