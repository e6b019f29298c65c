// @vitest-environment jsdom
import { act, cleanup, createEvent, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { useTransport } from "../api";
import type { Transport } from "../bridge";
import type { SkinState } from "../types";
import { ProfileSkinModal, SKIN_SAVE_ERROR } from "./ProfileSkinModal";
import { SKIN_MAX_BYTES, SKIN_SIZE_ERROR } from "./skin/skinImage";
import {
  loadSkinViewer,
  setSkinViewerFactory,
  setSkinViewerLoader,
  type SkinViewerFactory,
  type SkinViewerSpec,
} from "./skin/viewer";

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

// The viewer seam: what the preview asked for, and which viewers are still alive.
let viewers: Array<SkinViewerSpec & { disposed: boolean }>;
const live = () => viewers.filter((v) => !v.disposed);
const recordingViewer: SkinViewerFactory = (spec) => {
  const v = { ...spec, disposed: false };
  viewers.push(v);
  return { dispose: () => void (v.disposed = true) };
};

// The viewer's code as after an earlier preview: already there, so a preview makes its viewer at once.
async function viewerLoaded(factory: SkinViewerFactory) {
  setSkinViewerFactory(factory);
  await loadSkinViewer();
}

// Pictures: a file whose bytes read "WxH.png" (a file of that name) decodes to that size; any other
// fails to decode. Every picture the web view was handed is recorded.
// The 2D canvas records what was drawn and "encodes" its size.
let drawn: Array<{ w: number; h: number; smoothing: boolean }>;
let decoded: string[];
class FakeImage {
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 0;
  naturalHeight = 0;
  set src(url: string) {
    decoded.push(url);
    const m = /^data:image\/png;base64,(.*)$/.exec(url);
    const size = m && /^(\d+)x(\d+)\.png$/.exec(atob(m[1]));
    if (size) [this.naturalWidth, this.naturalHeight] = [Number(size[1]), Number(size[2])];
    setTimeout(() => (size ? this.onload : this.onerror)?.(), 0);
  }
}
const bytesOf = (name: string) => "data:image/png;base64," + btoa(name);
const encoded = (w: number, h: number) => "data:image/png;base64," + btoa(`${w}x${h}`);

const skin = (model: string, pngBase64 = "U0tJTg=="): SkinState => ({ pngBase64, model });
const png = (name: string) => new File([name], name, { type: "image/png" });

function open(state: SkinState | null, extra: { nick?: string; nickname?: string } = {}) {
  const onChange = vi.fn();
  const onClose = vi.fn();
  const view = render(
    <ProfileSkinModal
      skinState={state}
      nickname={extra.nickname ?? "Strelok"}
      nick={extra.nick ?? "Strelok"}
      onChange={onChange}
      onClose={onClose}
    />,
  );
  return { onChange, onClose, view };
}

const fileInput = () => document.querySelector<HTMLInputElement>('input[type="file"]')!;
const badge = () => document.querySelector(".sk-badge")!.textContent;
const activeSegment = () => document.querySelector(".sk-seg .active")!.textContent;
const skinSets = () => calls.filter((c) => c.cmd === "skin_set");

beforeEach(async () => {
  calls = [];
  // The launcher takes every file as a skin unless a test says otherwise.
  handlers = { skin_check: () => Promise.resolve(true) };
  viewers = [];
  drawn = [];
  decoded = [];
  useTransport(transport);
  await viewerLoaded(recordingViewer);
  vi.stubGlobal("Image", FakeImage);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    const context = {
      imageSmoothingEnabled: true,
      drawImage(_image: unknown, x: number, y: number, w: number, h: number) {
        drawn.push({ w: canvas.width, h: canvas.height, smoothing: context.imageSmoothingEnabled });
        expect([x, y, w, h]).toEqual([0, 0, canvas.width, canvas.height]);
      },
    };
    return context as unknown as CanvasRenderingContext2D;
  } as never);
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation(function (this: HTMLCanvasElement, type?: string) {
    expect(type).toBe("image/png");
    return encoded(this.width, this.height);
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("ProfileSkinModal on opening", () => {
  it.each([
    { model: "default", badge: "Classic", segment: "Classic (4px)", viewerModel: "default" },
    { model: "classic", badge: "Classic", segment: "Classic (4px)", viewerModel: "default" },
    { model: "slim", badge: "Slim", segment: "Slim (3px)", viewerModel: "slim" },
  ])("a stored model $model shows $badge", ({ model, badge: b, segment, viewerModel }) => {
    open(skin(model));
    expect(badge()).toBe(b);
    expect(activeSegment()).toBe(segment);
    expect(live()).toHaveLength(1);
    expect(live()[0]).toMatchObject({ model: viewerModel });
  });

  it("previews the skin at 205 by 267 pixels from its PNG", () => {
    open(skin("default", "QUJD"));
    const [v] = live();
    expect(v).toMatchObject({ width: 205, height: 267, skinUrl: "data:image/png;base64,QUJD" });
    expect(v.canvas.style.width).toBe("205px");
    expect(v.canvas.style.height).toBe("267px");
  });

  it("without a skin shows the empty text and the classic arms", () => {
    open(null);
    expect(screen.getByText("скин не задан")).toBeTruthy();
    expect(badge()).toBe("Classic");
    expect(viewers).toHaveLength(0);
  });

  it.each([
    { nick: "Strelok", line: "Синхронизирован с сайтом" },
    { nick: "", line: "Локальная сессия" },
  ])("names the settings' nickname with the line for nick '$nick'", ({ nick, line }) => {
    open(skin("default"), { nick, nickname: "Игрок" });
    const name = document.querySelector(".sk-name")!;
    expect(name.querySelector("b")!.textContent).toBe("Игрок");
    expect(name.textContent).toContain(line);
  });

  // The flat picture draws with 2D contexts of its own; these record what lands on them.
  function flatDraws() {
    const draws: number[][] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function () {
      return {
        imageSmoothingEnabled: true,
        clearRect() {},
        drawImage: (_image: unknown, ...rect: number[]) => void draws.push(rect),
        save() {},
        restore() {},
        translate() {},
        scale() {},
      } as unknown as CanvasRenderingContext2D;
    } as never);
    class SkinImage extends FakeImage {
      set src(_url: string) {
        [this.naturalWidth, this.naturalHeight] = [64, 64];
        setTimeout(() => this.onload?.(), 0);
      }
    }
    vi.stubGlobal("Image", SkinImage);
    return draws;
  }

  it("shows the skin's front flat and stays usable when no viewer can be made (no WebGL)", async () => {
    await viewerLoaded(() => {
      throw new Error("Error creating WebGL context.");
    });
    const draws = flatDraws();
    handlers.skin_set_model = () => Promise.resolve(skin("slim"));
    const { onChange } = open(skin("default"));
    const flat = document.querySelector<HTMLCanvasElement>(".sk-stage canvas.skin-flat")!;
    expect([flat.width, flat.height]).toEqual([205, 267]);
    await waitFor(() => expect(draws[0]).toEqual([8, 8, 8, 8, 70, 5, 64, 64]));
    await userEvent.click(screen.getByText("Slim (3px)"));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(skin("slim")));
    await waitFor(() => expect(draws).toContainEqual([44, 20, 3, 12, 46, 69, 24, 96]));
  });

  it("a viewer that throws gives way to the flat picture, not a blank dialog; a new model tries again", async () => {
    // React reports the caught throw, and the test window sees it as an error event: both are quiet.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener("error", quiet);
    onTestFinished(() => window.removeEventListener("error", quiet));
    const draws = flatDraws();
    await viewerLoaded(() => ({
      dispose() {
        throw new Error("lost context");
      },
    }));
    open(skin("default"));
    await userEvent.click(screen.getByText("Slim (3px)")); // disposing the first viewer throws
    expect(document.querySelector(".sk-stage canvas.skin-flat")).toBeTruthy();
    expect(screen.getByText("Профиль и скин")).toBeTruthy();
    await waitFor(() => expect(draws.length).toBeGreaterThan(0));

    await viewerLoaded((spec) => {
      viewers.push({ ...spec, disposed: false });
      return { dispose() {} };
    });
    await userEvent.click(screen.getByText("Classic (4px)"));
    expect(document.querySelector(".sk-stage canvas.skin-flat")).toBeNull();
    expect(live().at(-1)).toMatchObject({ model: "default" });
  });
});

describe("ProfileSkinModal while the viewer's code arrives", () => {
  // A loader the test answers by hand; counts its requests.
  function handLoader() {
    const requests: Array<{ resolve(f: SkinViewerFactory): void; reject(e: Error): void }> = [];
    setSkinViewerLoader(
      () => new Promise<SkinViewerFactory>((resolve, reject) => void requests.push({ resolve, reject })),
    );
    return requests;
  }
  const loading = () => document.querySelector<HTMLCanvasElement>(".sk-stage canvas.skin-loading");

  it("shows the skin's front dimmed and busy until the code arrives, then the model on its own canvas", async () => {
    const requests = handLoader();
    open(skin("slim", "QUJD"));
    expect(loading()).toBeTruthy();
    expect(loading()!.getAttribute("aria-busy")).toBe("true");
    expect([loading()!.width, loading()!.height]).toEqual([205, 267]);
    expect(document.querySelector(".skin-flat")).toBeNull();
    expect(viewers).toHaveLength(0);
    // The dialog works meanwhile.
    expect(badge()).toBe("Slim");

    await act(async () => requests[0].resolve(recordingViewer));
    expect(loading()).toBeNull();
    expect(live()).toEqual([expect.objectContaining({ model: "slim", skinUrl: "data:image/png;base64,QUJD" })]);
    expect(live()[0].canvas.classList.contains("skin-loading")).toBe(false);
    expect(requests).toHaveLength(1);
  });

  it("a dialog closed before the code arrives makes no viewer; the next one makes its viewer at once", async () => {
    const requests = handLoader();
    const { view } = open(skin("default"));
    view.unmount();
    await act(async () => requests[0].resolve(recordingViewer));
    expect(viewers).toHaveLength(0);

    open(skin("default"));
    expect(loading()).toBeNull();
    expect(live()).toHaveLength(1);
    expect(requests).toHaveLength(1);
  });

  it("code that does not load leaves the flat picture and a usable dialog; the next opening asks again", async () => {
    const requests = handLoader();
    handlers.skin_set_model = () => Promise.resolve(skin("slim"));
    const first = open(skin("default"));
    await act(async () => requests[0].reject(new Error("Importing a module script failed.")));
    expect(document.querySelector(".sk-stage canvas.skin-flat")).toBeTruthy();
    expect(loading()).toBeNull();
    await userEvent.click(screen.getByText("Slim (3px)"));
    await waitFor(() => expect(first.onChange).toHaveBeenCalledWith(skin("slim")));
    first.view.unmount();

    open(skin("default"));
    expect(loading()).toBeTruthy();
    expect(requests).toHaveLength(2);
    await act(async () => requests[1].resolve(recordingViewer));
    expect(live()).toHaveLength(1);
  });
});

describe("ProfileSkinModal arm model", () => {
  it("switches at once, rebuilds the preview and sends the model, again on a repeated click", async () => {
    const reply = skin("slim", "TkVX");
    handlers.skin_set_model = () => Promise.resolve(reply);
    const { onChange } = open(skin("default"));
    const first = live()[0];

    await userEvent.click(screen.getByText("Slim (3px)"));
    expect(badge()).toBe("Slim");
    expect(activeSegment()).toBe("Slim (3px)");
    expect(first.disposed).toBe(true);
    expect(live()).toHaveLength(1);
    expect(live()[0].model).toBe("slim");
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(reply));

    await userEvent.click(screen.getByText("Slim (3px)"));
    await userEvent.click(screen.getByText("Classic (4px)"));
    expect(calls.filter((c) => c.cmd === "skin_set_model").map((c) => c.args)).toEqual([
      { model: "slim" },
      { model: "slim" },
      { model: "classic" },
    ]);
  });

  it("keeps the chosen model when the command is rejected, showing nothing", async () => {
    handlers.skin_set_model = () => Promise.reject("broken");
    const { onChange } = open(skin("default"));
    await userEvent.click(screen.getByText("Slim (3px)"));
    await act(() => Promise.resolve());
    expect(badge()).toBe("Slim");
    expect(onChange).not.toHaveBeenCalled();
    expect(document.querySelector(".form-error")).toBeNull();
  });
});

describe("ProfileSkinModal skin file", () => {
  it.each([
    { file: "64x64.png", sent: [64, 64] },
    { file: "64x32.png", sent: [64, 32] },
    { file: "128x128.png", sent: [64, 64] },
    { file: "128x64.png", sent: [64, 32] },
    { file: "1024x512.png", sent: [64, 32] },
  ])("$file is redrawn without smoothing and sent as a $sent.0×$sent.1 PNG", async ({ file, sent }) => {
    const reply = skin("default", "TkVX");
    handlers.skin_set = () => Promise.resolve(reply);
    const { onChange } = open(skin("default"));
    await userEvent.upload(fileInput(), png(file));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(reply));
    expect(drawn).toEqual([{ w: sent[0], h: sent[1], smoothing: false }]);
    expect(skinSets().map((c) => c.args)).toEqual([
      { payload: { dataUrl: encoded(sent[0], sent[1]), model: "classic" } },
    ]);
    // The launcher measured the file's own bytes, and the web view decoded just those.
    expect(calls.filter((c) => c.cmd === "skin_check").map((c) => c.args)).toEqual([{ dataUrl: bytesOf(file) }]);
    expect(decoded).toEqual([bytesOf(file)]);
  });

  it.each(["64x48.png", "100x100.png", "32x32.png", "64x128.png", "not-a-picture.png"])(
    "%s is refused with the size error and nothing is sent",
    async (file) => {
      open(skin("default"));
      await userEvent.upload(fileInput(), png(file));
      await screen.findByText(SKIN_SIZE_ERROR);
      expect(skinSets()).toHaveLength(0);
      expect(drawn).toHaveLength(0);
    },
  );

  // The testers' file: 64 × 64 with an animation control announcing 2,000,000,000 frames. The web
  // view is handed nothing the launcher refused, from the picker or a drop.
  it.each(["pick", "drop"])("a file the launcher refuses is never decoded (%s)", async (road) => {
    handlers.skin_check = () => Promise.resolve(false);
    open(skin("default"));
    const file = png("64x64.png");
    if (road === "pick") await userEvent.upload(fileInput(), file);
    else fireEvent.drop(document.querySelector(".sk-drop")!, { dataTransfer: { files: [file] } });
    await screen.findByText(SKIN_SIZE_ERROR);
    expect(calls.filter((c) => c.cmd === "skin_check")).toHaveLength(1);
    expect(decoded).toEqual([]);
    expect(skinSets()).toHaveLength(0);
  });

  it("refuses a file larger than any skin unread, and shows nothing when the check is rejected", async () => {
    open(skin("default"));
    const large = new File([new Uint8Array(SKIN_MAX_BYTES + 1)], "64x64.png", { type: "image/png" });
    await userEvent.upload(fileInput(), large);
    await screen.findByText(SKIN_SIZE_ERROR);
    expect(calls.filter((c) => c.cmd === "skin_check")).toHaveLength(0);

    handlers.skin_check = () => Promise.reject("broken");
    await userEvent.upload(fileInput(), png("64x64.png"));
    await waitFor(() => expect(calls.filter((c) => c.cmd === "skin_check")).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(document.querySelector(".form-error")).toBeNull();
    expect(decoded).toEqual([]);
    expect(skinSets()).toHaveLength(0);
  });

  it("takes the first dropped file with the model shown, marking the zone while dragging", async () => {
    handlers.skin_set_model = () => Promise.resolve(skin("slim"));
    handlers.skin_set = () => Promise.resolve(skin("slim", "TkVX"));
    const { onChange } = open(skin("default"));
    await userEvent.click(screen.getByText("Slim (3px)"));

    const zone = document.querySelector(".sk-drop")!;
    fireEvent.dragOver(zone);
    expect(zone.classList.contains("drag")).toBe(true);
    // Moving onto the zone's own text is no leave (jsdom has no DragEvent to carry relatedTarget).
    const ontoChild = createEvent.dragLeave(zone);
    Object.defineProperty(ontoChild, "relatedTarget", { value: zone.querySelector("span") });
    fireEvent(zone, ontoChild);
    expect(zone.classList.contains("drag")).toBe(true);
    fireEvent.dragLeave(zone);
    expect(zone.classList.contains("drag")).toBe(false);

    fireEvent.dragOver(zone);
    fireEvent.drop(zone, { dataTransfer: { files: [png("128x64.png"), png("64x64.png")] } });
    expect(zone.classList.contains("drag")).toBe(false);
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(skin("slim", "TkVX")));
    expect(skinSets().map((c) => c.args)).toEqual([{ payload: { dataUrl: encoded(64, 32), model: "slim" } }]);
  });

  it("sends the same file picked twice in a row twice", async () => {
    handlers.skin_set = () => Promise.resolve(skin("default"));
    open(skin("default"));
    const file = png("64x64.png");
    await userEvent.upload(fileInput(), file);
    expect(fileInput().value).toBe("");
    await userEvent.upload(fileInput(), file);
    await waitFor(() => expect(skinSets()).toHaveLength(2));
  });

  it("clears an earlier error when the next file is taken", async () => {
    handlers.skin_set = () => Promise.resolve(skin("default"));
    open(skin("default"));
    await userEvent.upload(fileInput(), png("100x100.png"));
    await screen.findByText(SKIN_SIZE_ERROR);
    await userEvent.upload(fileInput(), png("64x64.png"));
    await waitFor(() => expect(skinSets()).toHaveLength(1));
    expect(screen.queryByText(SKIN_SIZE_ERROR)).toBeNull();
  });

  it("keeps the skin on screen and says so when the native side refuses the picture", async () => {
    handlers.skin_set = () => Promise.resolve(null);
    const { onChange } = open(skin("default"));
    await userEvent.upload(fileInput(), png("64x64.png"));
    await screen.findByText(SKIN_SAVE_ERROR);
    expect(onChange).not.toHaveBeenCalled();
    expect(live()).toHaveLength(1);
  });

  it("stops without a 2D context and sends nothing", async () => {
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue(null);
    open(skin("default"));
    await userEvent.upload(fileInput(), png("64x64.png"));
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(skinSets()).toHaveLength(0);
    expect(document.querySelector(".form-error")).toBeNull();
  });
});

describe("ProfileSkinModal reset", () => {
  it("clears the error, hands up the reply and keeps the dialog's arm model", async () => {
    const defaultSkin = skin("classic", "REVG");
    handlers.skin_set_model = () => Promise.resolve(skin("slim"));
    handlers.skin_reset = () => Promise.resolve(defaultSkin);
    const { onChange, view } = open(skin("default"));
    await userEvent.click(screen.getByText("Slim (3px)"));
    await userEvent.upload(fileInput(), png("64x48.png"));
    await screen.findByText(SKIN_SIZE_ERROR);

    await userEvent.click(screen.getByText("Сбросить скин"));
    expect(screen.queryByText(SKIN_SIZE_ERROR)).toBeNull();
    await waitFor(() => expect(onChange).toHaveBeenLastCalledWith(defaultSkin));
    expect(calls.at(-1)).toEqual({ cmd: "skin_reset", args: {} });

    // App hands the reply back: the default skin, still with slim arms in this dialog.
    view.rerender(
      <ProfileSkinModal skinState={defaultSkin} nickname="Strelok" nick="Strelok" onChange={onChange} onClose={vi.fn()} />,
    );
    expect(badge()).toBe("Slim");
    expect(live()).toEqual([expect.objectContaining({ skinUrl: "data:image/png;base64,REVG", model: "slim" })]);
  });
});

describe("ProfileSkinModal closing", () => {
  it("closes on Escape wherever the focus is, on its buttons and on a press on the veil", async () => {
    const outside = document.body.appendChild(document.createElement("input"));
    const { onClose } = open(skin("default"));
    outside.focus();
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByLabelText("Закрыть"));
    await userEvent.click(screen.getByText("Готово"));
    expect(onClose).toHaveBeenCalledTimes(3);

    fireEvent.mouseDown(document.querySelector(".sk-shell")!);
    fireEvent.mouseDown(document.querySelector(".sk-drop")!);
    expect(onClose).toHaveBeenCalledTimes(3);
    fireEvent.mouseDown(document.querySelector(".modal-veil")!);
    expect(onClose).toHaveBeenCalledTimes(4);
    outside.remove();
  });

  it("disposes of the viewer and stops listening for Escape when it goes", async () => {
    const { onClose, view } = open(skin("default"));
    view.unmount();
    expect(live()).toHaveLength(0);
    await userEvent.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
  });
});
