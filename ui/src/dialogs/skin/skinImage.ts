// Reading a skin picture the player dropped or picked, and redrawing it as the 64-pixel-wide PNG
// that the native side stores.

export const SKIN_SIZE_ERROR = "Нужен PNG-скин (64×64, 64×32, 128×128, 128×64 и т.д.)";

// A skin is a multiple of 64 wide and square or half as high. A picture the web view could not
// decode has no size at all and is refused with the same text rather than silently dropped.
export function isSkinSize(width: number, height: number): boolean {
  return width > 0 && width % 64 === 0 && (height === width || height * 2 === width);
}

// Decodes the file through a temporary object URL. A failed decode is not an error here: the
// picture then has no size, which the size check refuses.
export function loadImage(file: Blob): Promise<HTMLImageElement> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const image = new Image();
    const done = () => {
      URL.revokeObjectURL(url);
      resolve(image);
    };
    image.onload = done;
    image.onerror = done;
    image.src = url;
  });
}

// The picture scaled to 64 × 64 (square) or 64 × 32 with nearest-pixel sampling, so a 128-pixel
// skin shrinks without blurring, as a PNG data URL. Null without a 2D context.
export function redrawSkin(image: HTMLImageElement): string | null {
  const square = image.naturalHeight === image.naturalWidth;
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = square ? 64 : 32;
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.imageSmoothingEnabled = false;
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL("image/png");
}
