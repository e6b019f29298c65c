// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BackgroundVideo, MotionBackgroundVideo } from "./BackgroundVideo";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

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
    (src: string) => <MotionBackgroundVideo className="hero-bg" src={src} initial={{ opacity: 0 }} animate={{ opacity: 1 }} />,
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

  it("leaving the page, it stops before it lets go of its source and what it had buffered", () => {
    const seen = recordMediaCalls();
    const { container, unmount } = render(show("data:video/webm;base64,BBBB"));
    const video = container.querySelector("video")!;
    unmount();
    expect(seen).toEqual(["pause data:video/webm;base64,BBBB", "load -"]);
    // A late end of the released element starts nothing.
    fireEvent(video, new Event("ended"));
    expect(seen).toHaveLength(2);
  });
});
