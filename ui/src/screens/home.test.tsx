// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fileSrcUrl } from "../api";
import { installFakeShell, type FakeShell } from "../testing/fakeShell";
import type { GameProgress } from "../types";
import { DEFAULT_SKIN_BASE64 } from "./defaultSkin";
import { formatBytes, formatSpeed, progressFigures, progressPercent } from "./format";
import { HomeHero } from "./HomeHero";
import { PlayBar, type GameState } from "./PlayBar";
import { SERVERS } from "./servers";
import { SideBar } from "./SideBar";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const MiB = 2 ** 20;

describe("figures", () => {
  it.each([
    [1023, "1023 Б"],
    [1024, "1 КБ"],
    [1536, "2 КБ"],
    [MiB - 1, "1024 КБ"],
    [MiB, "1.0 МБ"],
    [2673868, "2.5 МБ"], // 2.5499992 MiB
    [2673869, "2.6 МБ"], // 2.5500002 MiB
    [2 ** 30, "1.00 ГБ"],
    [2 ** 30 + 5368709, "1.00 ГБ"], // just below 1.005 GiB
    [2 ** 30 + 5368710, "1.01 ГБ"], // just above
    [0, "0 Б"],
  ])("formatBytes(%d) is %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it("formatSpeed adds per second", () => {
    expect(formatSpeed(2.5 * MiB)).toBe("2.5 МБ/с");
  });

  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 3, 33],
    [1, 200, 1], // 0.5 % goes up
    [2, 3, 67],
    [7, 5, 100],
  ])("progressPercent(%d, %d) is %d", (done, total, percent) => {
    expect(progressPercent(done, total)).toBe(percent);
  });

  it.each<[string, Partial<GameProgress>, string]>([
    ["the preparation", { done: 0, total: 1, speed: 0 }, "0%"],
    ["a download", { done: 100 * MiB, total: 200 * MiB, speed: 2.5 * MiB }, "50% · 2.5 МБ/с · 100.0 МБ / 200.0 МБ"],
    ["exactly 16 MiB: no sizes", { done: 8 * MiB, total: 16 * MiB, speed: 0 }, "50%"],
    ["one byte more: sizes", { done: 0, total: 16 * MiB + 1, speed: 0 }, "0% · 0 Б / 16.0 МБ"],
    ["missing values", {}, "0%"],
    ["done above total", { done: 9, total: 4, speed: 1024 }, "100% · 1 КБ/с"],
  ])("the progress line of %s reads %s", (_name, progress, text) => {
    expect(progressFigures(progress)).toBe(text);
  });
});

describe("play bar", () => {
  const progress: GameProgress = { stage: "assets", file: null, done: 1, total: 4, speed: 0 };
  function renderBar(gameState: GameState, p: GameProgress | null = progress) {
    const handlers = { onPlay: vi.fn(), onSettings: vi.fn(), onBackgrounds: vi.fn(), onWorkshop: vi.fn() };
    render(<PlayBar gameState={gameState} progress={p} {...handlers} />);
    return handlers;
  }

  it.each<[GameState, string, string, boolean, boolean]>([
    ["idle", "ИГРАТЬ", "play-btn", true, false],
    ["working", "ЗАГРУЗКА…", "play-btn busy", false, true],
    ["running", "В ИГРЕ", "play-btn live", false, false],
  ])("in the %s state the button reads %s", async (state, text, className, enabled, progressShown) => {
    const { onPlay } = renderBar(state);
    const button = screen.getByRole("button", { name: text }) as HTMLButtonElement;
    expect(button.className).toBe(className);
    // Never disabled: the button keeps the keyboard while it is unavailable.
    expect(button.disabled).toBe(false);
    expect(button.getAttribute("aria-disabled")).toBe(enabled ? null : "true");
    await userEvent.click(button);
    expect(onPlay).toHaveBeenCalledTimes(enabled ? 1 : 0);
    expect(screen.queryByText("assets") !== null).toBe(progressShown);
  });

  it("draws the stage, the figures and a bar filled to the percentage", () => {
    renderBar("working", { stage: "libraries", file: null, done: 3, total: 4, speed: 0 });
    expect(screen.getByText("libraries").className).toBe("progress-stage");
    expect(screen.getByText("75%")).toBeTruthy();
    expect(document.querySelector<HTMLElement>(".progress-fill")!.style.width).toBe("75%");
  });

  it("an empty total gives an empty bar", () => {
    renderBar("working", { stage: "java", file: null, done: 0, total: 0, speed: 0 });
    expect(screen.getByText("0%")).toBeTruthy();
    expect(document.querySelector<HTMLElement>(".progress-fill")!.style.width).toBe("0%");
  });

  it("opens the dock and the settings, and offers no workshop", async () => {
    const handlers = renderBar("idle", null);
    await userEvent.click(screen.getByTitle("Сменить фон"));
    await userEvent.click(screen.getByTitle("Настройки"));
    expect(handlers.onBackgrounds).toHaveBeenCalledTimes(1);
    expect(handlers.onSettings).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole("button")).toHaveLength(3);
    expect(handlers.onWorkshop).not.toHaveBeenCalled();
  });
});

describe("hero", () => {
  function renderHero(path: string | null, props: { nick?: string; memoryMb?: number } = {}) {
    return render(
      <HomeHero
        server={SERVERS[0]}
        backgroundSrc={path && fileSrcUrl(path)}
        backgroundId={path && "b:city.png"}
        backgroundPath={path}
        nick={props.nick ?? "Player"}
        memoryMb={props.memoryMb ?? 4096}
      />,
    );
  }
  const specs = () => [...document.querySelectorAll(".hero-spec")].map((e) => e.textContent);

  it.each<[string, { nick?: string; memoryMb?: number }, string[]]>([
    ["both specs", { nick: "Steve", memoryMb: 2560 }, ["Игрок: Steve", "Память: 3 ГБ"]],
    ["no nick", { nick: "", memoryMb: 4096 }, ["Память: 4 ГБ"]],
    ["no memory", { nick: "Steve", memoryMb: 0 }, ["Игрок: Steve"]],
  ])("shows %s", (_name, props, expected) => {
    renderHero(null, props);
    expect(specs()).toEqual(expected);
    expect(screen.getByText("Velmoran Create")).toBeTruthy();
    expect(screen.getByText("Индустриальная сборка · 163 мода")).toBeTruthy();
    expect(screen.getByText("1.21.1 · NeoForge")).toBeTruthy();
  });

  it.each([
    ["/bg/city.png", "IMG"],
    ["/bg/rain.webm", "VIDEO"],
    ["/bg/RAIN.WEBM", "VIDEO"],
  ])("shows %s in a %s element", async (path, tag) => {
    renderHero(path);
    const element = await vi.waitFor(() => {
      const found = document.querySelector(".hero-bg");
      if (!found) throw new Error("no background yet");
      return found;
    });
    expect(element.tagName).toBe(tag);
  });

  // Over a picture the chip's blur is a small copy of the picture around the chip (no backdrop
  // filter), drawn from the background's own element: the web view decodes the picture once. Over a
  // video, or before any background, the chip keeps its backdrop filter.
  it.each([
    ["/bg/city.png", true],
    ["/bg/rain.webm", false],
  ])("gives the chip over %s a still blurred copy: %s", async (path, still) => {
    // The hero 1000 × 500 with the chip at (34, 24), 120 × 26; the picture 2000 × 2000, so it covers
    // the hero at half its size, cut 250 pixels at the top and the bottom.
    const boxes: Record<string, [number, number, number, number]> = { hero: [0, 0, 1000, 500], "hero-chip": [34, 24, 120, 26] };
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const [x, y, width, height] = boxes[this.classList[0]] ?? [0, 0, 0, 0];
      return { x, y, left: x, top: y, width, height, right: x + width, bottom: y + height } as DOMRect;
    });
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(2000);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(2000);
    const draws: Array<{ from: unknown; rect: number[]; size: number[] }> = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      const canvas = this;
      return {
        drawImage: (from: unknown, ...rect: number[]) => void draws.push({ from, rect, size: [canvas.width, canvas.height] }),
      } as unknown as CanvasRenderingContext2D;
    } as never);
    renderHero(path);
    const background = await vi.waitFor(() => {
      const found = document.querySelector<HTMLImageElement | HTMLVideoElement>(".hero-bg");
      if (!found) throw new Error("no background yet");
      return found;
    });
    const chip = screen.getByText("1.21.1 · NeoForge");
    expect(chip.classList.contains("still")).toBe(still);
    if (!still) {
      expect(document.querySelector(".hero-chip-backdrop")).toBeNull();
      return;
    }
    act(() => void background.dispatchEvent(new Event("load")));
    const copy = document.querySelector<HTMLCanvasElement>("canvas.hero-chip-backdrop")!;
    // One picture element in the page; the copy is the chip with a 16-pixel margin, clipped to the chip.
    expect(document.querySelectorAll("img")).toHaveLength(1);
    expect([copy.style.left, copy.style.top, copy.style.width, copy.style.height]).toEqual(["18px", "8px", "152px", "58px"]);
    expect(copy.style.clipPath).toMatch(/^inset\(16px round 0(px)?\)$/);
    expect(draws.at(-1)).toEqual({ from: background, rect: [36, 516, 304, 116, 0, 0, 152, 58], size: [152, 58] });
  });

  it("gives the chip no copy before a background is there", () => {
    renderHero(null);
    expect(screen.getByText("1.21.1 · NeoForge").classList.contains("still")).toBe(false);
    expect(document.querySelector(".hero-chip-backdrop")).toBeNull();
  });

  it("replaces the picture element when the file changes; a failed request leaves the texts", async () => {
    const { rerender } = renderHero("/bg/a.png");
    const first = await vi.waitFor(() => {
      const found = document.querySelector(".hero-bg");
      if (!found) throw new Error("no background yet");
      return found;
    });
    const at = (path: string) => (
      <HomeHero server={SERVERS[0]} backgroundSrc={fileSrcUrl(path)} backgroundId="b:b.png" backgroundPath={path} nick="" memoryMb={0} />
    );
    rerender(at("/bg/b.png"));
    await vi.waitFor(() => expect(document.querySelector(".hero-bg")).not.toBe(first));
    expect(document.querySelectorAll(".hero-bg")).toHaveLength(1);

    shell.answers.background_get_data_url = () => Promise.reject("нет");
    rerender(at("/bg/c.png"));
    await act(async () => {});
    expect(document.querySelector(".hero-bg")).toBeNull();
    expect(screen.getByText("Velmoran Create")).toBeTruthy();
  });
});

describe("side bar", () => {
  function renderSide(png: string | null) {
    const handlers = { onSelect: vi.fn(), onProfile: vi.fn(), onLogout: vi.fn() };
    render(<SideBar serverId="create" skinPngBase64={png} {...handlers} />);
    return handlers;
  }
  const face = () => document.querySelector<HTMLElement>(".avatar-face")!;

  it("draws the front of the head from the skin, the default one without a skin", () => {
    renderSide("QUJD");
    expect(face().style.backgroundImage).toBe('url("data:image/png;base64,QUJD")');
    expect(face().style.backgroundSize).toBe("800% 800%");
    expect(face().style.backgroundPosition).toBe("14.2857% 14.2857%");
    cleanup();
    renderSide(null);
    expect(DEFAULT_SKIN_BASE64).toMatch(/^iVBORw0KGgo/);
    expect(face().style.backgroundImage).toBe(`url("data:image/png;base64,${DEFAULT_SKIN_BASE64}")`);
  });

  it("the chips select, the avatar opens the profile, the last button logs out; no player name", async () => {
    const handlers = renderSide(null);
    await userEvent.click(screen.getByRole("button", { name: "Velmoran Community" }));
    await userEvent.click(screen.getByRole("button", { name: "Профиль и скин" }));
    await userEvent.click(screen.getByRole("button", { name: "Выйти" }));
    expect(handlers.onSelect).toHaveBeenCalledWith("create");
    expect(handlers.onProfile).toHaveBeenCalledTimes(1);
    expect(handlers.onLogout).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".sidebar")!.textContent).toBe("");
  });

  it("names the server in the chip's tooltip", async () => {
    // The tooltip measures its content; jsdom has no layout to observe.
    vi.stubGlobal("ResizeObserver", class { observe() {} unobserve() {} disconnect() {} });
    renderSide(null);
    await userEvent.tab();
    const tip = await screen.findByRole("tooltip");
    expect(tip.textContent).toBe("Velmoran Community");
    vi.unstubAllGlobals();
  });
});
