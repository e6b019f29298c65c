// One background's picture on its card: a placeholder until the native side has sent the file.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../api";
import type { BackgroundEntry } from "../../types";
import { isVideoFile } from "../../media";
import { backgroundTitle } from "./backgrounds";

// React sets only the muted property; the attribute is what lets the web view start a muted video
// on its own without a gesture.
function muteAttribute(video: HTMLVideoElement | null) {
  if (video) video.defaultMuted = true;
}

// A transparent 1 × 1 GIF: what a leaving card's image shows last.
export const EMPTY_PICTURE = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// The element showing a picture lets go of it when it leaves, so the web view frees the decoded
// picture at once instead of whenever the element itself is collected. An image has to be given
// another picture for that: the web view keeps the old one when the attribute is only removed. A
// video drops its source and what it had buffered.
function useReleasedMedia<T extends HTMLImageElement | HTMLVideoElement>() {
  const shown = useRef<T | null>(null);
  return useCallback((element: T | null) => {
    const leaving = shown.current;
    if (element === null && leaving) {
      if (leaving instanceof HTMLVideoElement) {
        leaving.removeAttribute("src");
        leaving.load();
      } else {
        leaving.src = EMPTY_PICTURE;
      }
    }
    shown.current = element;
  }, []);
}

export function BackgroundThumb({ entry }: { entry: BackgroundEntry }) {
  const [source, setSource] = useState<{ file: string; url: string } | null>(null);
  const releaseImage = useReleasedMedia<HTMLImageElement>();
  const releaseVideo = useReleasedMedia<HTMLVideoElement>();
  const videoRef = useCallback(
    (video: HTMLVideoElement | null) => {
      muteAttribute(video);
      releaseVideo(video);
    },
    [releaseVideo],
  );

  useEffect(() => {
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
  }, [entry.file]);

  if (!source || source.file !== entry.file) return <div className="bg-thumb-ph" />;
  if (isVideoFile(entry.file)) {
    return <video ref={videoRef} src={source.url} autoPlay loop muted playsInline />;
  }
  return <img ref={releaseImage} src={source.url} alt={backgroundTitle(entry)} draggable={false} />;
}
