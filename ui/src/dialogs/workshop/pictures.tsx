// Pictures of background files for the editor's tiles and preview. The page may not load local
// files by URL (its policy allows only its own files, data and blob URLs), so each file is fetched
// once per opening as a data URL, as the background dock does.
import { useEffect, useRef, useState } from "react";
import { api } from "../../api";
import type { BackgroundEntry } from "../../types";
import { BackgroundVideo } from "../../BackgroundVideo";
import { isVideoFile } from "../../media";

export function useBackgroundPictures(entries: readonly BackgroundEntry[]): Readonly<Record<string, string>> {
  const [pictures, setPictures] = useState<Record<string, string>>({});
  const asked = useRef(new Set<string>());
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    for (const { file, held } of entries) {
      // One held since the web process ended is fetched once the player has picked it.
      if (held || asked.current.has(file)) continue;
      asked.current.add(file);
      api.backgrounds.getDataUrl(file).then(
        (url) => {
          if (mounted.current && typeof url === "string" && url !== "") setPictures((p) => ({ ...p, [file]: url }));
        },
        () => undefined,
      );
    }
  }, [entries]);

  return pictures;
}

// Nothing until the picture has arrived; a video plays muted in a loop (BackgroundVideo).
export function BackgroundPicture({
  entry,
  src,
  className,
}: {
  entry: BackgroundEntry;
  src: string | undefined;
  className: string;
}) {
  if (!src) return null;
  if (isVideoFile(entry.file)) {
    return <BackgroundVideo className={className} src={src} path={entry.file} aria-label={entry.name} />;
  }
  return <img className={className} src={src} alt={entry.name} draggable={false} />;
}
