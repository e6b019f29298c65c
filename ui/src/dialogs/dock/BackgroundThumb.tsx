// One background's picture on its card: a placeholder until the native side has sent the file.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../api";
import type { BackgroundEntry } from "../../types";
import { BackgroundVideo } from "../../BackgroundVideo";
import { isVideoFile } from "../../media";
import { backgroundTitle } from "./backgrounds";

export const HELD_TITLE = "Не показан после сбоя страницы: нажмите, чтобы показать";

// A transparent 1 × 1 GIF: what a leaving card's image shows last.
export const EMPTY_PICTURE = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// The image showing a picture lets go of it when it leaves, so the web view frees the decoded
// picture at once instead of whenever the element itself is collected. It has to be given another
// picture for that: the web view keeps the old one when the attribute is only removed. A video lets
// go of its file as every background video does (BackgroundVideo).
function useReleasedImage() {
  const shown = useRef<HTMLImageElement | null>(null);
  return useCallback((element: HTMLImageElement | null) => {
    const leaving = shown.current;
    if (element === null && leaving) leaving.src = EMPTY_PICTURE;
    shown.current = element;
  }, []);
}

export function BackgroundThumb({ entry }: { entry: BackgroundEntry }) {
  const [source, setSource] = useState<{ file: string; url: string } | null>(null);
  const releaseImage = useReleasedImage();

  useEffect(() => {
    // One the web view had when its process ended waits for the player's click (it is then no longer
    // held, and the list read again says so).
    if (entry.held) return;
    let live = true;
    api.backgrounds.getDataUrl(entry.file).then(
      (url) => {
        if (live && typeof url === "string") setSource({ file: entry.file, url });
      },
      () => undefined,
    );
    // A reply for a card that is gone, or for the file it showed before, is dropped.
    return () => {
      live = false;
    };
  }, [entry.file, entry.held]);

  if (entry.held) return <div className="bg-thumb-ph held" title={HELD_TITLE} />;
  if (!source || source.file !== entry.file) return <div className="bg-thumb-ph" />;
  if (isVideoFile(entry.file)) {
    return <BackgroundVideo src={source.url} path={entry.file} />;
  }
  return <img ref={releaseImage} src={source.url} alt={backgroundTitle(entry)} draggable={false} />;
}
