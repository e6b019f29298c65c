// Whether a background plays as a video: the one rule for the hero, the login screen, the dock and
// the workshop. It takes a file path, a file name or the file's asset URL (whose path is encoded as
// one component, so the ending stays last). The native side serves a file by its lower-cased
// ending, so an upper-case ".MP4" is a video too and must go into a video element.
const VIDEO_ENDINGS = [".mp4", ".webm"];

export function isVideoFile(file: string | null | undefined): boolean {
  const lower = (file ?? "").toLowerCase();
  return VIDEO_ENDINGS.some((ending) => lower.endsWith(ending));
}
