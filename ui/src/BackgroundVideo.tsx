// How the page plays a background video, wherever it shows one (the hero, the login screen, the
// dock's cards, the workshop's tiles and preview): muted, inline, started on its own, and looped by
// the page itself.
//
// The web view's own looping (the loop attribute) goes back to the start with a seek that does not
// flush its media pipeline. With an MP4 that seek waits on the web process's main thread for the
// demuxer's streaming thread, which may itself be waiting for room in a full queue that only the
// flush would empty: the page then freezes for good (no click, key or command is answered, the
// title bar's buttons included), or the video stays on its last frame. So no video here carries
// the attribute: at its end it is sent back to the start and played again, a seek from a stopped
// pipeline that flushes first.
import { useCallback, useEffect, useRef, useState, type VideoHTMLAttributes } from "react";
import { m, type HTMLMotionProps } from "framer-motion";
import { api } from "./api";
import { videoSizePastBounds } from "./media";

function playFromStart(this: HTMLVideoElement) {
  this.currentTime = 0;
  void this.play()?.catch(() => undefined);
}

// A video that leaves the page stops first and then lets go of its source and what it had buffered:
// dropping the source of a video that still plays would tear its pipeline down while the streaming
// threads run.
export function releaseVideo(video: HTMLVideoElement) {
  video.removeEventListener("ended", playFromStart);
  if (!video.hasAttribute("src")) return;
  video.pause();
  video.removeAttribute("src");
  video.load();
}

// The web view has the last word on a video's size: the launcher reads its headers, the web view
// decodes it. A video whose decoded size (videoWidth × videoHeight, known at its metadata and again at
// every resize) is past the bounds is stopped at once (its source dropped, so the decoder is let go
// of), shown no more on this page, and reported to the launcher, which refuses those bytes for good:
// they are not listed or given to the page again. The file is named by the path the page asked for it.
const refusedFiles = new Set<string>();

export function isRefusedVideo(path: string | null | undefined): boolean {
  return path != null && refusedFiles.has(path);
}

function guardSize(video: HTMLVideoElement, path: string | undefined, refuse: () => void) {
  const check = () => {
    const { videoWidth: width, videoHeight: height } = video;
    if (!videoSizePastBounds(width, height)) return;
    video.removeEventListener("loadedmetadata", check);
    video.removeEventListener("resize", check);
    releaseVideo(video);
    if (path !== undefined) {
      refusedFiles.add(path);
      api.backgrounds.refused(path, width, height).catch(() => undefined);
    }
    refuse();
  };
  video.addEventListener("loadedmetadata", check);
  video.addEventListener("resize", check);
}

// The ref of one video element for its whole life, and whether the web view has shown it past the
// bounds. React sets only the muted property; the attribute is what lets the web view start a muted
// video on its own without a gesture. The video is let go of when its component leaves, not when the
// ref is handed null: a motion element hands its ref over to a new callback (null, then the same
// element) while it stays on the page.
export function useBackgroundVideo(path?: string): [(video: HTMLVideoElement | null) => void, boolean] {
  const shown = useRef<HTMLVideoElement | null>(null);
  const [refused, setRefused] = useState(() => isRefusedVideo(path));
  const file = useRef(path);
  file.current = path;
  useEffect(
    () => () => {
      if (shown.current) releaseVideo(shown.current);
      shown.current = null;
    },
    [],
  );
  const ref = useCallback((video: HTMLVideoElement | null) => {
    if (video === null || video === shown.current) return;
    if (shown.current) releaseVideo(shown.current);
    shown.current = video;
    video.defaultMuted = true;
    video.addEventListener("ended", playFromStart);
    guardSize(video, file.current, () => setRefused(true));
  }, []);
  return [ref, refused || isRefusedVideo(path)];
}

type VideoProps = Omit<VideoHTMLAttributes<HTMLVideoElement>, "loop" | "autoPlay" | "muted" | "playsInline" | "ref"> & {
  // The file the video's data URL was given for: what a refusal names.
  path?: string;
};

export function BackgroundVideo({ path, ...props }: VideoProps) {
  const [ref, refused] = useBackgroundVideo(path);
  if (refused) return null;
  return <video ref={ref} {...props} autoPlay muted playsInline />;
}

type MotionVideoProps = Omit<HTMLMotionProps<"video">, "loop" | "autoPlay" | "muted" | "playsInline" | "ref"> & {
  path?: string;
};

// The same, animated (the hero's fade-in).
export function MotionBackgroundVideo({ path, ...props }: MotionVideoProps) {
  const [ref, refused] = useBackgroundVideo(path);
  if (refused) return null;
  return <m.video ref={ref} {...props} autoPlay muted playsInline />;
}
