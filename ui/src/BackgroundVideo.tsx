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
import { useCallback, useEffect, useRef, type VideoHTMLAttributes } from "react";
import { m, type HTMLMotionProps } from "framer-motion";

function playFromStart(this: HTMLVideoElement) {
  this.currentTime = 0;
  void this.play()?.catch(() => undefined);
}

// A video that leaves the page stops first and then lets go of its source and what it had buffered:
// dropping the source of a video that still plays would tear its pipeline down while the streaming
// threads run.
export function releaseVideo(video: HTMLVideoElement) {
  video.removeEventListener("ended", playFromStart);
  video.pause();
  video.removeAttribute("src");
  video.load();
}

// The ref of one video element for its whole life. React sets only the muted property; the
// attribute is what lets the web view start a muted video on its own without a gesture. The video
// is let go of when its component leaves, not when the ref is handed null: a motion element hands
// its ref over to a new callback (null, then the same element) while it stays on the page.
export function useBackgroundVideo(): (video: HTMLVideoElement | null) => void {
  const shown = useRef<HTMLVideoElement | null>(null);
  useEffect(
    () => () => {
      if (shown.current) releaseVideo(shown.current);
      shown.current = null;
    },
    [],
  );
  return useCallback((video: HTMLVideoElement | null) => {
    if (video === null || video === shown.current) return;
    if (shown.current) releaseVideo(shown.current);
    shown.current = video;
    video.defaultMuted = true;
    video.addEventListener("ended", playFromStart);
  }, []);
}

type VideoProps = Omit<VideoHTMLAttributes<HTMLVideoElement>, "loop" | "autoPlay" | "muted" | "playsInline" | "ref">;

export function BackgroundVideo(props: VideoProps) {
  const ref = useBackgroundVideo();
  return <video ref={ref} {...props} autoPlay muted playsInline />;
}

type MotionVideoProps = Omit<HTMLMotionProps<"video">, "loop" | "autoPlay" | "muted" | "playsInline" | "ref">;

// The same, animated (the hero's fade-in).
export function MotionBackgroundVideo(props: MotionVideoProps) {
  const ref = useBackgroundVideo();
  return <m.video ref={ref} {...props} autoPlay muted playsInline />;
}
