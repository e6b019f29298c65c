// One background's picture on its card: a placeholder until the native side has sent the file.
import { useEffect, useState } from "react";
import { api } from "../../api";
import type { BackgroundEntry } from "../../types";
import { isVideoFile } from "../../media";
import { backgroundTitle } from "./backgrounds";

// React sets only the muted property; the attribute is what lets the web view start a muted video
// on its own without a gesture.
function muteAttribute(video: HTMLVideoElement | null) {
  if (video) video.defaultMuted = true;
}

export function BackgroundThumb({ entry }: { entry: BackgroundEntry }) {
  const [source, setSource] = useState<{ file: string; url: string } | null>(null);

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
    return <video ref={muteAttribute} src={source.url} autoPlay loop muted playsInline />;
  }
  return <img src={source.url} alt={backgroundTitle(entry)} draggable={false} />;
}
