// Whether a background plays as a video: the one rule for the hero, the login screen, the dock and
// the workshop. It takes a file path, a file name or the file's asset URL (whose path is encoded as
// one component, so the ending stays last). The native side serves a file by its lower-cased
// ending, so an upper-case ".MP4" is a video too and must go into a video element.
const VIDEO_ENDINGS = [".mp4", ".webm"];

export function isVideoFile(file: string | null | undefined): boolean {
  const lower = (file ?? "").toLowerCase();
  return VIDEO_ENDINGS.some((ending) => lower.endsWith(ending));
}

// What a background video may be, as the launcher measures it: 4096 pixels a side and the area of
// 3840×2160 in whole coding blocks of 64 (3840×2176). The web view has the last word: a video it plays
// past them is stopped and reported (BackgroundVideo).
export const MAX_VIDEO_SIDE = 4096;
export const MAX_VIDEO_PIXELS = 3840 * 2176;

export function videoSizePastBounds(width: number, height: number): boolean {
  return width > MAX_VIDEO_SIDE || height > MAX_VIDEO_SIDE || width * height > MAX_VIDEO_PIXELS;
}
