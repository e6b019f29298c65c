// The current background's picture for the login screen and the hero: the data URL of its file,
// fetched whenever the file changes.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { api } from "../api";

// A picture asked for and decoded at boot, before its screen is uncovered (the login screen's), so
// the screen appears with it rather than with its placeholder first. Taken by the first screen that
// asks for the same file, even while the reply is still on its way: that screen waits for the same
// reply and shows this very element once decoded (a new element with the same data URL would load
// and decode the picture once more, since the web view keeps no memory cache).
interface Preparation {
  path: string;
  // The data URL (null when the file gave none) with its decoded element (pictures only), once the
  // decoding has ended; `settled` holds the same from that moment on.
  picture: Promise<BackgroundPicture>;
  settled: BackgroundPicture | null;
}

let prepared: Preparation | null = null;

// The file's data URL; null when the file gives none or the call fails.
function fetchDataUrl(path: string): Promise<string | null> {
  return api.backgrounds.getDataUrl(path).then(
    (reply) => (typeof reply === "string" && reply !== "" ? reply : null),
    () => null,
  );
}

export interface Prepared {
  // The data URL is here (the decoding has begun), or the time is up.
  fetched: Promise<void>;
  // The picture is decoded (a video: fetched), or the time is up.
  ready: Promise<void>;
}

// Fetches the file's data URL and decodes the picture. Neither promise rejects; both settle at the
// latest when `limitMs` has passed. Videos are only fetched.
export function prepareBackground(path: string, video: boolean, limitMs: number): Prepared {
  const reply = fetchDataUrl(path);
  const decoded = reply.then(async (dataUrl) => {
    if (dataUrl === null || video || typeof Image === "undefined") return null;
    // Dressed as the screens' own background picture, ready to be placed as it is.
    const image = new Image();
    image.className = "hero-bg";
    image.alt = "";
    image.draggable = false;
    image.src = dataUrl;
    if (typeof image.decode === "function") await image.decode().catch(() => undefined);
    return image;
  });
  const picture = Promise.all([reply, decoded]).then(([dataUrl, image]) => {
    const ready = { dataUrl, image: dataUrl === null ? null : image };
    preparation.settled = ready;
    return ready;
  });
  const preparation: Preparation = { path, picture, settled: null };
  prepared = preparation;
  const limit = new Promise<void>((resolve) => setTimeout(resolve, limitMs));
  return {
    fetched: Promise.race([reply.then(() => undefined), limit]),
    ready: Promise.race([picture.then(() => undefined), limit]),
  };
}

export interface BackgroundPicture {
  dataUrl: string | null;
  // The element prepared at boot for this data URL, decoded, for the screen to show as it is.
  image: HTMLImageElement | null;
}

const NONE: BackgroundPicture = { dataUrl: null, image: null };

// The picture shown so far stays until the new reply; a null path clears it at once. A reply for a
// path that is no longer current (or after the screen was left) is dropped.
export function useBackgroundDataUrl(path: string | null): string | null {
  return useBackgroundPicture(path).dataUrl;
}

export function useBackgroundPicture(path: string | null): BackgroundPicture {
  // The boot's preparation for this file, taken once: the screen's own element holds it from now on.
  const [taken] = useState(() => (path !== null && prepared?.path === path ? prepared : null));
  const [picture, setPicture] = useState<BackgroundPicture>(() => taken?.settled ?? NONE);
  useEffect(() => {
    if (taken && prepared === taken) prepared = null;
  }, [taken]);
  useEffect(() => {
    if (path === null) {
      setPicture(NONE);
      return;
    }
    let current = true;
    if (taken && path === taken.path) {
      // The element goes on screen only once decoded: shown earlier, it would be decoded once more
      // for the paint, on the page's own thread.
      void taken.picture.then((ready) => current && setPicture(ready));
    } else {
      void fetchDataUrl(path).then((dataUrl) => current && setPicture({ dataUrl, image: null }));
    }
    return () => {
      current = false;
    };
  }, [path, taken]);
  // A preparation that has ended is shown from the first render after it, not one render later: the
  // splash that covered the screen may go in that very render.
  if (taken?.settled && path === taken.path && picture.dataUrl === null) return taken.settled;
  return picture;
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
