// @vitest-environment jsdom
import { StrictMode } from "react";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SESSION, installFakeShell, type FakeShell } from "../testing/fakeShell";
import { App } from "../App";
import { RESTING_CLASS } from "./decorRest";

let shell: FakeShell;
let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  shell = installFakeShell();
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const resting = () => document.documentElement.classList.contains(RESTING_CLASS);

function setVisibility(state: DocumentVisibilityState) {
  visibility = state;
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

async function home() {
  shell.answers.auth_restore = SESSION;
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  await screen.findByRole("button", { name: "ИГРАТЬ" });
}

describe("decorations rest", () => {
  it("while the game runs, and go on when it has ended; the play bar follows the game as before", async () => {
    await home();
    expect(resting()).toBe(false);
    act(() => shell.fire("game:progress", { stage: "Моды", file: null, done: 1, total: 2, speed: 0 }));
    expect(resting()).toBe(false); // preparing is not playing
    act(() => shell.fire("game:state", "running"));
    expect(resting()).toBe(true);
    expect(screen.getByRole("button", { name: "В ИГРЕ" })).toBeTruthy();
    act(() => shell.fire("game:state", "idle"));
    expect(resting()).toBe(false);
    expect(screen.getByRole("button", { name: "ИГРАТЬ" })).toBeTruthy();
  });

  it("while the window is hidden or minimised, whatever the game does", async () => {
    await home();
    setVisibility("hidden");
    expect(resting()).toBe(true);
    act(() => shell.fire("game:state", "running"));
    setVisibility("visible");
    expect(resting()).toBe(true); // the game still runs
    act(() => shell.fire("game:exit", 0));
    expect(resting()).toBe(false);
  });

  it("a hidden page at boot starts at rest; a background video pauses and only it starts again", async () => {
    visibility = "hidden";
    await home();
    expect(resting()).toBe(true);

    const video = document.createElement("video");
    video.className = "hero-bg";
    const other = document.createElement("video");
    document.body.append(video, other);
    let playing = new Set<HTMLVideoElement>([video, other]);
    for (const v of [video, other]) {
      Object.defineProperty(v, "paused", { get: () => !playing.has(v) });
      v.pause = () => void playing.delete(v);
      v.play = () => {
        playing.add(v);
        return Promise.resolve();
      };
    }
    setVisibility("visible");
    act(() => shell.fire("game:state", "running"));
    expect(playing.has(video)).toBe(false);
    expect(playing.has(other)).toBe(true); // not a decoration of ours
    act(() => shell.fire("game:state", "idle"));
    expect(playing.has(video)).toBe(true);
    playing = new Set();
    video.remove();
    other.remove();
  });
});
