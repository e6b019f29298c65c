import { describe, expect, it } from "vitest";
import { fileSrcUrl } from "./api";
import { isVideoFile } from "./media";

describe("isVideoFile", () => {
  it.each([
    ["/bg/clip.mp4", true],
    ["/bg/clip.webm", true],
    ["/bg/CLIP.MP4", true], // served as video by its lower-cased ending
    ["/bg/clip.WebM", true],
    [fileSrcUrl("/home/p/Мои фоны/clip.mp4"), true],
    ["/bg/clip.mp4.png", false],
    ["/bg/mp4", false],
    ["/bg/space.png", false],
    ["", false],
    [null, false],
  ])("%s → %s", (file, video) => {
    expect(isVideoFile(file)).toBe(video);
  });
});
