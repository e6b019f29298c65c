// Reading a skin picture the player dropped or picked, and redrawing it as the 64-pixel-wide PNG
// that the native side stores. The web view decodes only what the launcher has measured: a file is
// read as bytes and sent to the launcher ("skin_check"), and made an image only once it is a skin
// there. A decoder handed any file would meet whatever its header claims (an animated PNG announcing
// two billion frames ends the web process) before any rule saw it.

export const SKIN_SIZE_ERROR = "Нужен PNG-скин (64×64, 64×32, 128×128, 128×64 и т.д.)";

// A skin is a multiple of 64 wide and square or half as high. A picture the web view could not
// decode has no size at all and is refused with the same text rather than silently dropped; so is
// whatever the launcher does not take as a skin.
export function isSkinSize(width: number, height: number): boolean {
  return width > 0 && width % 64 === 0 && (height === width || height * 2 === width);
}

// The most bytes the launcher measures as a skin (its skin commands take no larger picture): a larger
// file is refused unread.
export const SKIN_MAX_BYTES = 2 * 1024 * 1024;

// The file's bytes, read and not decoded, as a PNG data URL; null when the file cannot be read. The
// launcher measures exactly these bytes, and the image is made of them, never of the file again.
export function readSkinFile(file: Blob): Promise<string | null> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve("data:image/png;base64," + url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

// Decodes a picture the launcher has measured. A failed decode is not an error here: the picture
// then has no size, which the size check refuses.
export function loadImage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => resolve(image);
    image.src = dataUrl;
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
