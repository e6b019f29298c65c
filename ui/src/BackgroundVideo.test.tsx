// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { LazyMotion } from "framer-motion";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BackgroundVideo, MotionBackgroundVideo } from "./BackgroundVideo";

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

describe.each([
  ["BackgroundVideo", (src: string) => <BackgroundVideo className="hero-bg" src={src} />],
  [
    "MotionBackgroundVideo",
    // As the page has it: the animation features arrive after the first render.
    (src: string) => (
      <LazyMotion features={loadFeatures}>
        <MotionBackgroundVideo className="hero-bg" src={src} initial={{ opacity: 0 }} animate={{ opacity: 1 }} />
      </LazyMotion>
    ),
  ],
])("%s", (_, show) => {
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
