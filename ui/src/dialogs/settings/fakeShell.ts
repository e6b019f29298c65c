// A transport for the dialogs' tests: it records every command, answers from per-command handlers
// and lets a test hold a reply back until it chooses to settle it.
import type { Listener, Transport } from "../../bridge";

type Handler = (args: Record<string, unknown>) => unknown;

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

export class FakeShell implements Transport {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  private handlers = new Map<string, Handler>();

  // A value, or a function of the arguments returning a value or a promise.
  on(cmd: string, reply: unknown): this {
    this.handlers.set(cmd, typeof reply === "function" ? (reply as Handler) : () => reply);
    return this;
  }

  // Rejects like the native side: with the plain error text.
  fail(cmd: string, text: string): this {
    this.handlers.set(cmd, () => Promise.reject(text));
    return this;
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.resolve(null);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(_event: string, _listener: Listener): void {}

  names(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  argsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
