// The player's skin on a 3D model the player can turn. The canvas stays; the viewer on it is made
// anew whenever the picture, the arm model or the size changes.
import { useEffect, useRef } from "react";
import { openSkinViewer } from "./viewer";

export interface SkinPreviewProps {
  pngBase64: string;
  model: string; // "slim" gives slim arms, anything else the classic ones
  size?: number; // width in pixels; the height is 1.3 times that
}

export function previewHeight(size: number): number {
  // Whole-number arithmetic, so a size like 205 rounds its exact half (266.5) up.
  return Math.round((size * 13) / 10);
}

export function SkinPreview({ pngBase64, model, size = 180 }: SkinPreviewProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const height = previewHeight(size);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const viewer = openSkinViewer({
      canvas,
      width: size,
      height,
      skinUrl: "data:image/png;base64," + pngBase64,
      model: model === "slim" ? "slim" : "default",
    });
    return () => viewer?.dispose();
  }, [pngBase64, model, size, height]);

  return (
    <canvas
      ref={canvasRef}
      style={{ display: "block", margin: "0 auto", width: size, height }}
    />
  );
}
