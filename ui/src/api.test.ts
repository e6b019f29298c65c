import { beforeEach, describe, expect, it } from "vitest";
import { api, fileSrcUrl, useTransport } from "./api";
import type { Listener, Transport } from "./bridge";
import contract from "./api_contract.json";

// A transport that records every call and lets a test answer or fire events.
class FakeTransport implements Transport {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  listeners = new Map<string, Listener[]>();
  answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null);

  invoke(cmd: string, args: Record<string, unknown>) {
    this.calls.push({ cmd, args });
    return this.answer(cmd);
  }
  listen(event: string, listener: Listener) {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener]);
  }
  fire(event: string, payload: unknown) {
    for (const l of this.listeners.get(event) ?? []) l(payload);
  }
}

type Group = Record<string, (...params: unknown[]) => unknown>;
const member = (group: string, name: string) => (api as unknown as Record<string, Group>)[group][name];

let fake: FakeTransport;
beforeEach(() => {
  fake = new FakeTransport();
  useTransport(fake);
});

describe("api commands", () => {
  it("covers the 45 commands, each once", () => {
    const names = contract.commands.map((row) => row.command);
    expect(names).toHaveLength(45);
    expect(new Set(names).size).toBe(45);
    const commandMembers = Object.entries(api).flatMap(([group, members]) =>
      Object.keys(members).filter((m) => !m.startsWith("on")).map((m) => `${group}.${m}`),
    );
    expect(commandMembers.sort()).toEqual(contract.commands.map((r) => `${r.group}.${r.member}`).sort());
  });

  it.each(contract.commands)("$group.$member sends $command with its argument keys", async (row) => {
    await member(row.group, row.member)(...row.params);
    expect(fake.calls).toEqual([{ cmd: row.command, args: row.args }]);
  });

  it("keeps the groups in their order", () => {
    expect(Object.keys(api)).toEqual(["win", "store", "skin", "backgrounds", "app", "auth", "theme", "workshop", "game"]);
  });

  it("hands back the reply unchanged", async () => {
    const store = { settings: { nickname: "Игрок" }, skin: null };
    fake.answer = () => Promise.resolve(store);
    await expect(api.store.get()).resolves.toBe(store);
  });

  it("rejects with the identical plain text and does not retry", async () => {
    const text = "Работа не найдена \"w-1\"";
    fake.answer = () => Promise.reject(text);
    const rejection = await api.workshop.install("w-1").catch((e: unknown) => e);
    expect(rejection).toBe(text);
    expect(typeof rejection).toBe("string");
    expect(fake.calls).toHaveLength(1);
  });
});

describe("api events", () => {
  it.each(contract.events)("$group.$member listens to $event and passes only the payload", (row) => {
    const got: unknown[] = [];
    member(row.group, row.member)((p: unknown) => got.push(p));
    expect([...fake.listeners.keys()]).toEqual([row.event]);
    fake.fire(row.event, { percent: 12 });
    expect(got).toEqual([{ percent: 12 }]);
  });

  it("adds one more listener with each call, so events arrive twice", () => {
    const got: unknown[] = [];
    api.game.onState((s) => got.push(s));
    api.game.onState((s) => got.push(s));
    fake.fire("game:state", "idle");
    expect(got).toEqual(["idle", "idle"]);
  });

  it("subscribing sends no command", () => {
    api.win.onMaximized(() => undefined);
    expect(fake.calls).toEqual([]);
  });
});

describe("fileSrcUrl", () => {
  it.each([
    ["/games/bg/a b.mp4", ".mp4"],
    ["/home/u/Фон.webm", ".webm"],
    ["C:\\bg\\x.png", ".png"],
  ])("keeps the extension of %s and encodes it as one component", (path, ext) => {
    const url = fileSrcUrl(path);
    expect(url.endsWith(ext)).toBe(true);
    const encoded = url.slice("asset://localhost/".length);
    expect(encoded).not.toMatch(/[ /\\]/);
    expect(decodeURIComponent(encoded)).toBe(path);
  });
});
