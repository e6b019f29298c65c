// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { LazyMotion } from "framer-motion";
import { afterEach, describe, expect, it, vi } from "vitest";
import { api } from "./api";
import { BackgroundVideo, MotionBackgroundVideo, isRefusedVideo } from "./BackgroundVideo";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const loadFeatures = () => import("./motionFeatures").then((m) => m.default);

// What the web view's media calls saw, in order, with the element's source at each call.
function recordMediaCalls() {
  const seen: string[] = [];
  for (const name of ["play", "pause", "load"] as const) {
    vi.spyOn(HTMLMediaElement.prototype, name).mockImplementation(function (this: HTMLMediaElement) {
      seen.push(`${name} ${this.getAttribute("src") ?? "-"}`);
      return name === "play" ? Promise.resolve() : undefined;
    } as never);
  }
  return seen;
}

// The size the web view gives the element once it knows it.
function decodedAt(video: HTMLVideoElement, width: number, height: number, event: "loadedmetadata" | "resize") {
  Object.defineProperty(video, "videoWidth", { value: width, configurable: true });
  Object.defineProperty(video, "videoHeight", { value: height, configurable: true });
  fireEvent(video, new Event(event));
}

describe.each([
  ["BackgroundVideo", (src: string, path?: string) => <BackgroundVideo className="hero-bg" src={src} path={path} />],
  [
    "MotionBackgroundVideo",
    // As the page has it: the animation features arrive after the first render.
    (src: string, path?: string) => (
      <LazyMotion features={loadFeatures}>
        <MotionBackgroundVideo className="hero-bg" src={src} path={path} initial={{ opacity: 0 }} animate={{ opacity: 1 }} />
      </LazyMotion>
    ),
  ],
])("%s", (name, show) => {
  it("is stopped at once when the web view decodes it past the bounds, reported with its file, and shown no more", async () => {
    const seen = recordMediaCalls();
    const refused = vi.spyOn(api.backgrounds, "refused").mockResolvedValue(true);
    const path = `/data/backgrounds/${name}-wide.webm`;
    const { container, rerender, unmount } = render(show("data:video/webm;base64,CCCC", path));
    const video = container.querySelector("video")!;

    // Within the bounds, at its metadata and after a resize to the largest size allowed: it plays on.
    decodedAt(video, 64, 64, "loadedmetadata");
    decodedAt(video, 3840, 2176, "resize");
    expect(refused).not.toHaveBeenCalled();
    expect(seen).toEqual([]);

    // The stream changes size in its middle (a later key frame): the element lets go of its decoder.
    decodedAt(video, 7680, 4320, "resize");
    expect(seen).toEqual(["pause data:video/webm;base64,CCCC", "load -"]);
    expect(refused.mock.calls).toEqual([[path, 7680, 4320]]);
    await act(async () => undefined);
    expect(container.querySelector("video")).toBeNull();

    // Shown again by another part of the page before the list is read again: not even loaded.
    rerender(show("data:video/webm;base64,CCCC", path));
    expect(isRefusedVideo(path)).toBe(true);
    expect(container.querySelector("video")).toBeNull();
    unmount();
    const again = render(show("data:video/webm;base64,CCCC", path));
    expect(again.container.querySelector("video")).toBeNull();
    expect(refused).toHaveBeenCalledTimes(1);
  });

  it("takes the size with the pixel aspect ratio the web view reports, at its metadata", () => {
    recordMediaCalls();
    const refused = vi.spyOn(api.backgrounds, "refused").mockResolvedValue(true);
    const path = `/data/backgrounds/${name}-par.webm`;
    const { container } = render(show("data:video/webm;base64,DDDD", path));
    decodedAt(container.querySelector("video")!, 6400, 64, "loadedmetadata");
    expect(refused.mock.calls).toEqual([[path, 6400, 64]]);
  });

  it("starts muted on its own and loops by going back to the start at its end, not by the loop attribute", () => {
    const seen = recordMediaCalls();
    const { container } = render(show("data:video/mp4;base64,AAAA"));
    const video = container.querySelector("video")!;
    expect([video.autoplay, video.muted, video.defaultMuted, video.hasAttribute("muted"), video.playsInline]).toEqual([
      true, true, true, true, true,
    ]);
    expect([video.loop, video.hasAttribute("loop")]).toEqual([false, false]);

    for (let pass = 0; pass < 2; pass++) {
      video.currentTime = 1.135;
      fireEvent(video, new Event("ended"));
      expect(video.currentTime).toBe(0);
    }
    expect(seen).toEqual(["play data:video/mp4;base64,AAAA", "play data:video/mp4;base64,AAAA"]);
  });

  it("keeps its source while it stays, through re-renders; leaving the page, it stops before it lets go of its source and what it had buffered", async () => {
    const seen = recordMediaCalls();
    const { container, rerender, unmount } = render(show("data:video/webm;base64,BBBB"));
    const video = container.querySelector("video")!;
    rerender(show("data:video/webm;base64,BBBB"));
    await act(() => loadFeatures()); // the motion element takes its features meanwhile
    expect(container.querySelector("video")).toBe(video);
    expect(video.getAttribute("src")).toBe("data:video/webm;base64,BBBB");
    expect(seen).toEqual([]);
    unmount();
    expect(seen).toEqual(["pause data:video/webm;base64,BBBB", "load -"]);
    // A late end of the released element starts nothing.
    fireEvent(video, new Event("ended"));
    expect(seen).toHaveLength(2);
  });
});
