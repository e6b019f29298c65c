// The skin's front drawn flat: the still picture the preview shows where no 3D viewer can run (no
// WebGL in the web view, or a viewer that failed). Head, body, arms and legs as a player sees them
// from the front, each part's outer layer over it, scaled by whole pixels without smoothing.

type Rect = readonly [x: number, y: number, w: number, h: number];

interface Part {
  base: Rect;
  overlay?: Rect; // only on the 64 × 64 layout
  at: readonly [x: number, y: number]; // place in the figure, in skin pixels
  mirrorOf?: Rect; // on the 64 × 32 layout the left limbs are the right ones mirrored
}

// The figure is 16 skin pixels wide (12 with the slim arms, plus 2 of margin) and 32 high.
export const FIGURE_WIDTH = 16;
export const FIGURE_HEIGHT = 32;

export function frontParts(model: "slim" | "default", legacy: boolean): Part[] {
  const arm = model === "slim" ? 3 : 4;
  const rightArm: Rect = [44, 20, arm, 12];
  const rightLeg: Rect = [4, 20, 4, 12];
  return [
    { base: [8, 8, 8, 8], overlay: [40, 8, 8, 8], at: [4, 0] },
    { base: [20, 20, 8, 12], overlay: [20, 36, 8, 12], at: [4, 8] },
    { base: rightArm, overlay: [44, 36, arm, 12], at: [4 - arm, 8] },
    legacy
      ? { base: rightArm, at: [12, 8], mirrorOf: rightArm }
      : { base: [36, 52, arm, 12], overlay: [52, 52, arm, 12], at: [12, 8] },
    { base: rightLeg, overlay: [4, 36, 4, 12], at: [4, 20] },
    legacy
      ? { base: rightLeg, at: [8, 20], mirrorOf: rightLeg }
      : { base: [20, 52, 4, 12], overlay: [4, 52, 4, 12], at: [8, 20] },
  ];
}

// Draws the front into a context of the given size, centred. The head's outer layer is drawn on the
// legacy layout too (it has one); the other outer layers exist only on the 64 × 64 layout.
export function drawSkinFront(
  context: CanvasRenderingContext2D,
  image: CanvasImageSource & { naturalWidth: number; naturalHeight: number },
  model: "slim" | "default",
  width: number,
  height: number,
): void {
  const unit = image.naturalWidth / 64; // a 128-pixel skin has two image pixels per skin pixel
  if (!(unit > 0)) return;
  const legacy = image.naturalHeight * 2 === image.naturalWidth;
  const scale = Math.max(1, Math.floor(Math.min(width / FIGURE_WIDTH, height / FIGURE_HEIGHT)));
  const left = Math.floor((width - FIGURE_WIDTH * scale) / 2);
  const top = Math.floor((height - FIGURE_HEIGHT * scale) / 2);
  context.imageSmoothingEnabled = false;
  context.clearRect(0, 0, width, height);

  const blit = (source: Rect, at: readonly [number, number], mirrored: boolean) => {
    const [sx, sy, sw, sh] = source;
    const dx = left + at[0] * scale;
    const dy = top + at[1] * scale;
    const dw = sw * scale;
    const dh = sh * scale;
    if (!mirrored) {
      context.drawImage(image, sx * unit, sy * unit, sw * unit, sh * unit, dx, dy, dw, dh);
      return;
    }
    context.save();
    context.translate(dx + dw, dy);
    context.scale(-1, 1);
    context.drawImage(image, sx * unit, sy * unit, sw * unit, sh * unit, 0, 0, dw, dh);
    context.restore();
  };

  for (const part of frontParts(model, legacy)) {
    blit(part.base, part.at, part.mirrorOf !== undefined);
    const headOverlay = part.base[0] === 8 && part.base[1] === 8;
    if (part.overlay && (!legacy || headOverlay)) blit(part.overlay, part.at, false);
  }
}
