import { describe, expect, it } from "vitest";
import { drawSkinFront } from "./flatSkin";

// A context that records the source and target rectangles of each draw, and whether it was mirrored.
function recorder() {
  const draws: Array<{ src: number[]; dst: number[]; mirrored: boolean }> = [];
  let mirrored = false;
  let origin = [0, 0];
  const context = {
    imageSmoothingEnabled: true,
    clearRect() {},
    save() {},
    restore() {
      mirrored = false;
      origin = [0, 0];
    },
    translate(x: number, y: number) {
      origin = [x, y];
    },
    scale(x: number) {
      mirrored = x < 0;
    },
    drawImage(_image: unknown, ...r: number[]) {
      const [sx, sy, sw, sh, dx, dy, dw, dh] = r;
      // Mirrored about the translated origin, the target's left edge lies dw to its left.
      const x = mirrored ? origin[0] - dx - dw : origin[0] + dx;
      draws.push({ src: [sx, sy, sw, sh], dst: [x, origin[1] + dy, dw, dh], mirrored });
    },
  };
  return { context: context as unknown as CanvasRenderingContext2D, draws, smoothing: () => context.imageSmoothingEnabled };
}

const image = (w: number, h: number) => ({ naturalWidth: w, naturalHeight: h }) as unknown as HTMLImageElement;

describe("drawSkinFront", () => {
  it("draws the 64 × 64 front at whole-pixel scale, centred, each part with its outer layer", () => {
    const { context, draws, smoothing } = recorder();
    drawSkinFront(context, image(64, 64), "default", 205, 267);
    expect(smoothing()).toBe(false);
    // 205 × 267 fits 8 screen pixels per skin pixel: a 128 × 256 figure from (38, 5).
    expect(draws[0]).toEqual({ src: [8, 8, 8, 8], dst: [70, 5, 64, 64], mirrored: false }); // head
    expect(draws[1]).toEqual({ src: [40, 8, 8, 8], dst: [70, 5, 64, 64], mirrored: false }); // hat
    expect(draws.map((d) => d.src.slice(0, 2))).toContainEqual([36, 52]); // the left arm of its own
    expect(draws).toHaveLength(12);
    expect(draws.some((d) => d.mirrored)).toBe(false);
  });

  it("gives the slim model three-pixel arms beside the body", () => {
    const { context, draws } = recorder();
    drawSkinFront(context, image(64, 64), "slim", 160, 320);
    const arms = draws.filter((d) => d.src[1] === 20 && d.src[0] === 44);
    expect(arms).toEqual([{ src: [44, 20, 3, 12], dst: [10, 80, 30, 120], mirrored: false }]);
  });

  it("mirrors the right limbs on the 64 × 32 layout and draws only the hat over them", () => {
    const { context, draws } = recorder();
    drawSkinFront(context, image(64, 32), "default", 16, 32);
    expect(draws.filter((d) => d.mirrored)).toEqual([
      { src: [44, 20, 4, 12], dst: [12, 8, 4, 12], mirrored: true },
      { src: [4, 20, 4, 12], dst: [8, 20, 4, 12], mirrored: true },
    ]);
    expect(draws.filter((d) => d.src[1] >= 32)).toEqual([]);
    expect(draws).toHaveLength(7);
  });

  it("reads a 128-pixel skin at two image pixels per skin pixel; a picture without size draws nothing", () => {
    const big = recorder();
    drawSkinFront(big.context, image(128, 128), "default", 16, 32);
    expect(big.draws[0].src).toEqual([16, 16, 16, 16]);
    const none = recorder();
    drawSkinFront(none.context, image(0, 0), "default", 16, 32);
    expect(none.draws).toEqual([]);
  });
});
