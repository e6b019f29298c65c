// The 3D player model behind one small seam: the preview asks for a viewer on its canvas and
// disposes of it; tests put a fake factory underneath, since there is no WebGL outside a window.
import { SkinViewer } from "skinview3d";

export interface SkinViewerSpec {
  canvas: HTMLCanvasElement;
  width: number;
  height: number;
  skinUrl: string; // "data:image/png;base64,…"
  model: "slim" | "default";
  onFail?: () => void; // the viewer could not show the skin after all (it threw while loading it)
}

export interface SkinViewerHandle {
  dispose(): void;
}

export type SkinViewerFactory = (spec: SkinViewerSpec) => SkinViewerHandle;

function createSkinview3d(spec: SkinViewerSpec): SkinViewerHandle {
  // Library defaults otherwise: drag to turn, wheel to zoom, no panning, no animation,
  // transparent background.
  const viewer = new SkinViewer({ canvas: spec.canvas, width: spec.width, height: spec.height });
  viewer.camera.position.set(0, 0, 60);
  viewer.camera.lookAt(0, 0, 0);

  // The picture is decoded here rather than by the library, so a picture that does not decode
  // (an empty stored skin) leaves the model hidden instead of an unhandled rejection, and a
  // picture that arrives after disposal is not put on a viewer that is gone.
  const image = new Image();
  image.onload = () => {
    if (viewer.disposed) return;
    try {
      viewer.loadSkin(image, { model: spec.model });
    } catch {
      spec.onFail?.();
    }
  };
  image.src = spec.skinUrl;

  return {
    dispose() {
      image.onload = null;
      viewer.dispose();
    },
  };
}

let factory: SkinViewerFactory = createSkinview3d;

// Tests put a fake factory underneath; the page itself never calls this.
export function setSkinViewerFactory(next: SkinViewerFactory): void {
  factory = next;
}

// A viewer on the canvas, or null when none can be made (no WebGL in this web view): the
// preview then shows the skin flat and the rest of the dialog works as before.
export function openSkinViewer(spec: SkinViewerSpec): SkinViewerHandle | null {
  try {
    return factory(spec);
  } catch {
    return null;
  }
}
