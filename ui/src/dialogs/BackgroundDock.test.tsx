// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport } from "../api";
import type { Transport } from "../bridge";
import type { BackgroundEntry } from "../types";
import { BackgroundDock } from "./BackgroundDock";
import { EMPTY_PICTURE } from "./dock/BackgroundThumb";

// Commands answer from a table; every call is recorded.
type Handler = (args: Record<string, unknown>) => Promise<unknown>;
let calls: Array<{ cmd: string; args: Record<string, unknown> }>;
let handlers: Record<string, Handler>;
const transport: Transport = {
  invoke(cmd, args) {
    calls.push({ cmd, args });
    return handlers[cmd]?.(args) ?? Promise.resolve(null);
  },
  listen() {},
};
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

const entry = (id: string, builtin: boolean, name: string): BackgroundEntry => ({
  id,
  name,
  file: "/bg/" + id.slice(2),
  builtin,
  category: "Свои",
  held: false,
});
const space = entry("b:space.png", true, "space");
const sunrise = entry("u:sunrise.png", false, "sunrise");
const sunset = entry("u:sunset.png", false, "sunset");
const mine = entry("u:1700000000000-mine.png", false, "mine");
const clip = entry("u:1700000000001-clip.mp4", false, "clip");

function open(list: BackgroundEntry[], backgroundId = "b:space.png") {
  handlers.backgrounds_list = () => Promise.resolve(list);
  handlers.background_get_data_url ??= ({ path }) => Promise.resolve(`data:image/png;base64,${btoa(String(path))}`);
  const props = { backgroundId, scene: "heli", onApply: vi.fn(), onScene: vi.fn(), onClose: vi.fn(), onRefused: vi.fn() };
  const view = render(<BackgroundDock {...props} />);
  return { ...props, view };
}

const titles = () => [...document.querySelectorAll(".bg-dock-card .bg-tile-title")].map((t) => t.textContent);
const card = (title: string) => screen.getByRole("button", { name: title });
const tabRow = () => document.querySelector(".bg-tabs");

beforeEach(() => {
  calls = [];
  handlers = {};
  useTransport(transport);
});

afterEach(cleanup);

describe("BackgroundDock list and tabs", () => {
  it("lists again when the launcher says the list changed (a video measured), and only then", async () => {
    handlers.backgrounds_list = () => Promise.resolve([space, sunrise]);
    handlers.background_get_data_url = ({ path }) => Promise.resolve(`data:image/png;base64,${btoa(String(path))}`);
    const props = { backgroundId: "b:space.png", scene: "heli", onApply: vi.fn(), onScene: vi.fn(), onClose: vi.fn() };
    const view = render(<BackgroundDock {...props} listChanges={0} />);
    await waitFor(() => expect(titles()).toEqual(["space", "Вокзал на закате"]));
    handlers.backgrounds_list = () => Promise.resolve([space, sunrise, clip]);
    view.rerender(<BackgroundDock {...props} listChanges={0} backgroundId="u:sunrise.png" />);
    await act(async () => {});
    expect(sent("backgrounds_list")).toHaveLength(1);
    view.rerender(<BackgroundDock {...props} listChanges={1} backgroundId="u:sunrise.png" />);
    await waitFor(() => expect(titles()).toEqual(["space", "Вокзал на закате", "clip"]));
    expect(sent("backgrounds_list")).toHaveLength(2);
  });

  it("a card held since the web process ended shows no picture until the player's click on it, which applies it", async () => {
    const { onApply, view } = open([space, { ...clip, held: true }], "u:1700000000001-clip.mp4");
    await waitFor(() => expect(titles()).toEqual(["space", "clip"]));
    await act(async () => {});
    expect(sent("background_get_data_url")).toEqual([{ path: space.file }]);
    const placeholder = card("clip").querySelector(".bg-thumb-ph.held");
    expect(placeholder).toBeTruthy();
    expect(card("clip").querySelector("video")).toBeNull();
    await userEvent.click(card("clip"));
    expect(onApply).toHaveBeenCalledWith(clip.id);
    // The launcher no longer holds it and says so: the list read again has it plain, and the card plays.
    handlers.backgrounds_list = () => Promise.resolve([space, clip]);
    view.rerender(<BackgroundDock backgroundId={clip.id} listChanges={1} scene="heli" onScene={vi.fn()} onApply={onApply} onClose={vi.fn()} />);
    await waitFor(() => expect(sent("background_get_data_url")).toContainEqual({ path: clip.file }));
  });

  it("asks for the list once and shows a card per entry, the current one marked, then the add card", async () => {
    const { onScene } = open([space, sunrise, sunset, mine], "u:sunrise.png");
    await waitFor(() => expect(titles()).toEqual(["space", "Вокзал на закате", "Закат с птицами", "mine"]));
    expect(sent("backgrounds_list")).toHaveLength(1);

    const current = card("Вокзал на закате");
    expect(current.className).toBe("bg-dock-card active");
    expect(current.querySelector(".bg-active-pill")).toBeTruthy();
    expect(document.querySelectorAll(".bg-active-pill")).toHaveLength(1);
    const strip = document.querySelector(".bg-dock-strip")!;
    expect(strip.lastElementChild!.className).toBe("bg-dock-add");
    expect(strip.lastElementChild!.textContent).toBe("Своё фото");

    // Only own pictures can be deleted; the two unpacked built-in ones count as standard.
    expect(within(card("mine")).queryByLabelText("Удалить фон")).toBeTruthy();
    for (const t of ["space", "Вокзал на закате", "Закат с птицами"]) {
      expect(within(card(t)).queryByLabelText("Удалить фон")).toBeNull();
    }
    // The scene is carried, never shown or changed.
    expect(onScene).not.toHaveBeenCalled();
  });

  it("shows no tab row while every entry is standard", async () => {
    open([space, { ...sunrise, name: " SUNRISE " }, sunset]);
    await waitFor(() => expect(titles()).toHaveLength(3));
    expect(tabRow()).toBeNull();
    expect(titles()[1]).toBe("Вокзал на закате");
  });

  it.each([
    { tab: "Стандартные", shown: ["space", "Вокзал на закате"] },
    { tab: "Свои", shown: ["mine"] },
    { tab: "Все", shown: ["space", "Вокзал на закате", "mine"] },
  ])("tab $tab shows $shown", async ({ tab, shown }) => {
    open([space, sunrise, mine]);
    await waitFor(() => expect(tabRow()).toBeTruthy());
    expect(tabRow()!.querySelector(".active")!.textContent).toBe("Все");
    await userEvent.click(screen.getByRole("button", { name: "Свои" }));
    await userEvent.click(screen.getByRole("button", { name: tab }));
    expect(titles()).toEqual(shown);
    expect(tabRow()!.querySelector(".active")!.textContent).toBe(tab);
  });
});

describe("BackgroundDock applying", () => {
  it("applies a card by click, Enter or Space, but not through its delete button's keys", async () => {
    handlers.backgrounds_remove = () => new Promise(() => {});
    const { onApply } = open([space, mine]);
    await waitFor(() => expect(titles()).toHaveLength(2));

    await userEvent.click(card("mine"));
    card("space").focus();
    await userEvent.keyboard("{Enter}");
    await userEvent.keyboard(" ");
    expect(onApply.mock.calls).toEqual([["u:1700000000000-mine.png"], ["b:space.png"], ["b:space.png"]]);

    within(card("mine")).getByLabelText("Удалить фон").focus();
    await userEvent.keyboard("{Enter}");
    expect(onApply).toHaveBeenCalledTimes(3);
    expect(sent("backgrounds_remove")).toEqual([{ id: "u:1700000000000-mine.png" }]);
  });
});

describe("BackgroundDock deleting", () => {
  it.each([
    { what: "another background keeps the current one", current: "b:space.png", after: [space, sunrise], apply: [] },
    { what: "the current one makes the first left current", current: mine.id, after: [space, sunrise], apply: [["b:space.png"]] },
    { what: "the last one stores an empty id", current: mine.id, after: [], apply: [[""]] },
  ])("deleting $what", async ({ current, after, apply }) => {
    handlers.backgrounds_remove = () => Promise.resolve(after);
    const { onApply } = open([space, sunrise, mine], current);
    await waitFor(() => expect(titles()).toHaveLength(3));

    await userEvent.click(within(card("mine")).getByLabelText("Удалить фон"));
    await waitFor(() => expect(titles()).toHaveLength(after.length));
    expect(sent("backgrounds_remove")).toEqual([{ id: mine.id }]);
    // The click never reaches the card, so the deleted background is not applied first.
    expect(onApply.mock.calls).toEqual(apply);
  });

  it("with the tab Свои, deleting the last own entry hides the tabs and leaves only the add card", async () => {
    handlers.backgrounds_remove = () => Promise.resolve([space, sunrise]);
    open([space, sunrise, mine]);
    await waitFor(() => expect(tabRow()).toBeTruthy());
    await userEvent.click(screen.getByRole("button", { name: "Свои" }));
    await userEvent.click(within(card("mine")).getByLabelText("Удалить фон"));
    await waitFor(() => expect(tabRow()).toBeNull());
    expect(titles()).toEqual([]);
    expect(document.querySelector(".bg-dock-strip")!.children).toHaveLength(1);
  });
});

describe("BackgroundDock adding", () => {
  it.each([
    { what: "a new entry is listed and applied", added: mine, apply: [[mine.id]] },
    { what: "a cancelled dialog still refreshes the list and applies nothing", added: null, apply: [] },
  ])("$what", async ({ added, apply }) => {
    const { onApply } = open([space]);
    await waitFor(() => expect(titles()).toHaveLength(1));
    handlers.backgrounds_add = () => Promise.resolve(added);
    handlers.backgrounds_list = () => Promise.resolve([space, mine]);

    await userEvent.click(screen.getByText("Своё фото"));
    await waitFor(() => expect(titles()).toEqual(["space", "mine"]));
    const commands = calls.map((c) => c.cmd).filter((c) => c !== "background_get_data_url");
    expect(commands).toEqual(["backgrounds_list", "backgrounds_add", "backgrounds_list"]);
    expect(onApply.mock.calls).toEqual(apply);
  });

  it("a rejected add leaves the dock as it was and hands the reason on for the player", async () => {
    const { onApply, onRefused } = open([space]);
    await waitFor(() => expect(titles()).toHaveLength(1));
    const reason = "Картинка слишком большая: 16000×16000 пикселей";
    handlers.backgrounds_add = () => Promise.reject(reason);
    await userEvent.click(screen.getByText("Своё фото"));
    await act(() => Promise.resolve());
    expect(sent("backgrounds_list")).toHaveLength(1);
    expect(titles()).toEqual(["space"]);
    expect(onApply).not.toHaveBeenCalled();
    expect(onRefused).toHaveBeenCalledWith(reason);
  });
});

describe("BackgroundDock pictures", () => {
  it("shows a placeholder until the data URL arrives, then a picture or a muted video that loops by the page's hand", async () => {
    const upper = entry("u:1700000000002-CLIP.WEBM", false, "CLIP");
    const answers = new Map<string, (url: string | null) => void>();
    handlers.background_get_data_url = ({ path }) => new Promise((r) => answers.set(String(path), r));
    open([space, clip, upper, mine], "");
    await waitFor(() => expect(titles()).toHaveLength(4));
    expect(document.querySelectorAll(".bg-thumb-ph")).toHaveLength(4);
    // The cards ask for their pictures from their effects, which may run after the first paint.
    await waitFor(() => expect(sent("background_get_data_url").map((a) => a.path)).toEqual([space.file, clip.file, upper.file, mine.file]));

    await act(async () => {
      answers.get(space.file)!("data:image/png;base64,AAAA");
      answers.get(clip.file)!("data:video/mp4;base64,BBBB");
      answers.get(upper.file)!("data:video/webm;base64,CCCC");
      answers.get(mine.file)!(null);
    });
    const image = card("space").querySelector("img")!;
    expect(image.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(image.alt).toBe("space");
    expect(image.draggable).toBe(false);
    for (const [t, src] of [["clip", "data:video/mp4;base64,BBBB"], ["CLIP", "data:video/webm;base64,CCCC"]]) {
      const video = card(t).querySelector("video")!;
      expect(video.getAttribute("src")).toBe(src);
      // Looped by going back to the start at the end (BackgroundVideo), never by the attribute.
      expect([video.muted, video.defaultMuted, video.loop, video.autoplay]).toEqual([true, true, false, true]);
    }
    expect(card("mine").querySelector(".bg-thumb-ph")).toBeTruthy();
  });

  it("drops a picture that arrives after the card's file changed", async () => {
    const answers: Array<(url: string) => void> = [];
    handlers.background_get_data_url = () => new Promise((r) => answers.push(r));
    open([mine], "");
    await waitFor(() => expect(answers).toHaveLength(1));

    // The same id comes back from a deletion with another file behind it.
    handlers.backgrounds_remove = () => Promise.resolve([{ ...mine, file: "/bg/other.png" }]);
    await userEvent.click(within(card("mine")).getByLabelText("Удалить фон"));
    await waitFor(() => expect(answers).toHaveLength(2));
    await act(async () => answers[0]("data:image/png;base64,T0xE"));
    expect(card("mine").querySelector("img")).toBeNull();
    await act(async () => answers[1]("data:image/png;base64,TkVX"));
    expect(card("mine").querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,TkVX");
  });
});

describe("BackgroundDock closing", () => {
  it("closes on Escape even from a card, on Готово and on a press on the veil outside the panel", async () => {
    const { onClose } = open([space]);
    await waitFor(() => expect(titles()).toHaveLength(1));
    card("space").focus();
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByText("Готово"));
    expect(onClose).toHaveBeenCalledTimes(2);

    fireEvent.mouseDown(document.querySelector(".bg-dock")!);
    fireEvent.mouseDown(card("space"));
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.mouseDown(document.querySelector(".bg-dock-veil")!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe("BackgroundDock memory", () => {
  it("its pictures and videos let go of their files when the dock closes", async () => {
    const { view } = open([sunrise, clip]);
    await waitFor(() => expect(document.querySelectorAll(".bg-dock-card img, .bg-dock-card video")).toHaveLength(2));
    const media = [...document.querySelectorAll<HTMLImageElement | HTMLVideoElement>(".bg-dock-card img, .bg-dock-card video")];
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    expect(media.every((m) => m.getAttribute("src")?.startsWith("data:"))).toBe(true);
    view.unmount();
    // The image is given an empty picture (removing the attribute keeps the decoded picture in the
    // web view); the video stops, then drops its source.
    expect(media.map((m) => m.getAttribute("src"))).toEqual([EMPTY_PICTURE, null]);
    expect(pause).toHaveBeenCalledTimes(1);
    expect(load).toHaveBeenCalledTimes(1); // the video drops what it had buffered
    expect(pause.mock.invocationCallOrder[0]).toBeLessThan(load.mock.invocationCallOrder[0]);
    load.mockRestore();
    pause.mockRestore();
  });
});
