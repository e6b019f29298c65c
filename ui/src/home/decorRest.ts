// The page's decorations (the particle layers, a background video) rest while nobody looks at them:
// while the game runs, and while the window is minimised or hidden. One class on the document's root
// element says so; the stylesheet pauses every decorative animation under it (styles/effects.css).
import { useEffect, useState } from "react";

export const RESTING_CLASS = "decor-resting";

function pageHidden(): boolean {
  return typeof document !== "undefined" && document.visibilityState === "hidden";
}

// Follows the page's visibility; true while it is hidden.
export function usePageHidden(): boolean {
  const [hidden, setHidden] = useState(pageHidden);
  useEffect(() => {
    const follow = () => setHidden(pageHidden());
    document.addEventListener("visibilitychange", follow);
    follow();
    return () => document.removeEventListener("visibilitychange", follow);
  }, []);
  return hidden;
}

// Background videos that this page paused, so that only those start again.
const pausedByRest = new Set<HTMLVideoElement>();

function restVideos(resting: boolean) {
  if (resting) {
    document.querySelectorAll<HTMLVideoElement>("video.hero-bg").forEach((video) => {
      if (!video.paused) {
        video.pause();
        pausedByRest.add(video);
      }
    });
    return;
  }
  pausedByRest.forEach((video) => {
    if (video.isConnected) void video.play().catch(() => undefined);
  });
  pausedByRest.clear();
}

// Sets the root class while `gameRunning` is true or the page is hidden, and clears it otherwise.
export function useDecorationsRest(gameRunning: boolean): boolean {
  const hidden = usePageHidden();
  const resting = gameRunning || hidden;
  useEffect(() => {
    document.documentElement.classList.toggle(RESTING_CLASS, resting);
    restVideos(resting);
  }, [resting]);
  useEffect(() => () => document.documentElement.classList.remove(RESTING_CLASS), []);
  return resting;
}
