// The player's skin on a 3D model the player can turn. The canvas stays; the viewer on it is made
// anew whenever the picture, the arm model or the size changes. The viewer's code arrives on the
// first preview: until then the skin's front stands in, flat and marked as loading. Where no viewer
// can run (its code did not load, no WebGL in the web view) or the viewer throws, the skin's front
// is shown flat instead, and the rest of the dialog goes on working.
import { Component, useEffect, useRef, useState, type ReactNode } from "react";
import { drawSkinFront } from "./flatSkin";
import { loadedSkinViewer, loadSkinViewer, openSkinViewer, type SkinViewerFactory } from "./viewer";

export interface SkinPreviewProps {
  pngBase64: string;
  model: string; // "slim" gives slim arms, anything else the classic ones
  size?: number; // width in pixels; the height is 1.3 times that
}

export function previewHeight(size: number): number {
  // Whole-number arithmetic, so a size like 205 rounds its exact half (266.5) up.
  return Math.round((size * 13) / 10);
}

const viewerModel = (model: string) => (model === "slim" ? "slim" : "default");

function ViewerCanvas({ pngBase64, model, size = 180, onFail }: SkinPreviewProps & { onFail(): void }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const height = previewHeight(size);
  const [factory, setFactory] = useState<SkinViewerFactory | null>(loadedSkinViewer);

  useEffect(() => {
    if (factory) return;
    let live = true;
    loadSkinViewer().then(
      (loaded) => live && setFactory(() => loaded),
      () => live && onFail(),
    );
    return () => {
      live = false;
    };
  }, [factory, onFail]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !factory) return;
    const viewer = openSkinViewer(factory, {
      canvas,
      width: size,
      height,
      skinUrl: "data:image/png;base64," + pngBase64,
      model: viewerModel(model),
      onFail,
    });
    if (!viewer) onFail();
    return () => viewer?.dispose();
  }, [factory, pngBase64, model, size, height, onFail]);

  if (!factory) return <FlatSkin pngBase64={pngBase64} model={model} size={size} loading />;
  return <canvas ref={canvasRef} style={{ display: "block", margin: "0 auto", width: size, height }} />;
}

// The still picture: the skin's front, drawn once its PNG has decoded (a picture that does not
// decode leaves the canvas empty). `loading`: it stands in while the 3D viewer's code arrives.
export function FlatSkin({ pngBase64, model, size = 180, loading = false }: SkinPreviewProps & { loading?: boolean }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const height = previewHeight(size);

  useEffect(() => {
    const image = new Image();
    image.onload = () => {
      const context = canvasRef.current?.getContext("2d");
      if (context) drawSkinFront(context, image, viewerModel(model), size, height);
    };
    image.src = "data:image/png;base64," + pngBase64;
    return () => {
      image.onload = null;
    };
  }, [pngBase64, model, size, height]);

  return (
    <canvas
      ref={canvasRef}
      className={loading ? "skin-loading" : "skin-flat"}
      aria-busy={loading || undefined}
      width={size}
      height={height}
      style={{ display: "block", margin: "0 auto", width: size, height }}
    />
  );
}

// Catches a throw while the viewer is made, rendered or disposed of and shows the flat picture in
// its place; a new skin or arm model tries the viewer again.
interface BoundaryProps {
  resetKey: string;
  fallback: ReactNode;
  children: ReactNode;
}

class PreviewBoundary extends Component<BoundaryProps, { failedFor: string | null }> {
  state = { failedFor: null as string | null };

  static getDerivedStateFromError() {
    return { failedFor: "" };
  }

  componentDidCatch() {
    // The fallback is the whole handling; remember which skin it is for.
    this.setState({ failedFor: this.props.resetKey });
  }

  render() {
    const { failedFor } = this.state;
    const failed = failedFor === "" || failedFor === this.props.resetKey;
    return failed ? this.props.fallback : this.props.children;
  }
}

function PreviewBody(props: SkinPreviewProps) {
  // Once no viewer could be made, the flat picture stays: without WebGL every later attempt fails
  // the same way.
  const [flat, setFlat] = useState(false);
  const fail = useRef(() => setFlat(true)).current;
  return flat ? <FlatSkin {...props} /> : <ViewerCanvas {...props} onFail={fail} />;
}

export function SkinPreview(props: SkinPreviewProps) {
  return (
    <PreviewBoundary resetKey={`${props.model}:${props.pngBase64}`} fallback={<FlatSkin {...props} />}>
      <PreviewBody {...props} />
    </PreviewBoundary>
  );
}
