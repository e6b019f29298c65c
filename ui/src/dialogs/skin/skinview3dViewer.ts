// The skin preview's 3D viewer on skinview3d and three.js. It is imported only when a preview is
// first shown, so the library stays out of the script the page starts with.
import { SkinViewer } from "skinview3d";
import type { SkinViewerHandle, SkinViewerSpec } from "./viewer";

export function createSkinview3d(spec: SkinViewerSpec): SkinViewerHandle {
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
