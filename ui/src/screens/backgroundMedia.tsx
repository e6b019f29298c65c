// The current background's picture for the login screen and the hero: the data URL of its file,
// fetched whenever the file changes.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { api } from "../api";

// A picture fetched and decoded before its screen was shown (the login screen's, at boot), so the
// screen appears with it rather than with its placeholder first. Taken by the first screen that asks
// for the same file: that screen shows this very element, already decoded (a new element with the
// same data URL would load and decode the picture once more, since the web view keeps no memory cache).
let prepared: { path: string; dataUrl: string; image: HTMLImageElement | null } | null = null;

// Fetches the file's data URL and decodes the picture; settles (never rejects) once both are done or
// `limitMs` has passed, whichever is first. Videos are only fetched.
export function prepareBackground(path: string, video: boolean, limitMs: number): Promise<void> {
  const ready = api.backgrounds.getDataUrl(path).then(
    async (reply) => {
      if (typeof reply !== "string" || reply === "") return;
      const image = !video && typeof Image !== "undefined" ? new Image() : null;
      prepared = { path, dataUrl: reply, image };
      if (image) {
        // Dressed as the screens' own background picture, ready to be placed as it is.
        image.className = "hero-bg";
        image.alt = "";
        image.draggable = false;
        image.src = reply;
      }
      if (image && typeof image.decode === "function") {
        await image.decode().catch(() => undefined);
      }
    },
    () => undefined,
  );
  return Promise.race([ready, new Promise<void>((resolve) => setTimeout(resolve, limitMs))]);
}

function preparedFor(path: string | null) {
  return path !== null && prepared?.path === path ? prepared : null;
}

export interface BackgroundPicture {
  dataUrl: string | null;
  // The element prepared at boot for this data URL, decoded, for the screen to show as it is.
  image: HTMLImageElement | null;
}

// The picture shown so far stays until the new reply; a null path clears it at once. A reply for a
// path that is no longer current (or after the screen was left) is dropped.
export function useBackgroundDataUrl(path: string | null): string | null {
  return useBackgroundPicture(path).dataUrl;
}

export function useBackgroundPicture(path: string | null): BackgroundPicture {
  const [first] = useState(() => {
    const ready = preparedFor(path);
    return { path, dataUrl: ready?.dataUrl ?? null, image: ready?.image ?? null };
  });
  const [dataUrl, setDataUrl] = useState<string | null>(first.dataUrl);
  // The screen's own element holds the picture now.
  useEffect(() => {
    if (first.dataUrl !== null && prepared?.path === first.path) prepared = null;
  }, [first]);
  useEffect(() => {
    if (path === null) {
      setDataUrl(null);
      return;
    }
    // Fetched at boot for this very file: nothing to ask again.
    if (first.dataUrl !== null && path === first.path && dataUrl === first.dataUrl) return;
    let current = true;
    api.backgrounds.getDataUrl(path).then(
      (reply) => current && setDataUrl(typeof reply === "string" && reply !== "" ? reply : null),
      () => current && setDataUrl(null),
    );
    return () => {
      current = false;
    };
  }, [path]);
  return { dataUrl, image: dataUrl !== null && dataUrl === first.dataUrl ? first.image : null };
}

// Shows a prepared picture element in place (see `prepared`); the element leaves the page with it.
export function PreparedImage({ image }: { image: HTMLImageElement }) {
  const slot = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    slot.current?.appendChild(image);
    return () => image.remove();
  }, [image]);
  return <span ref={slot} className="hero-bg-slot" />;
}
