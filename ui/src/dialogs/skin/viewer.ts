// The 3D player model behind one small seam: the preview loads the viewer's code, asks for a viewer
// on its canvas and disposes of it; tests put a fake underneath, since there is no WebGL outside a
// window. The code (skinview3d with three.js, most of the page's script by size) is a separate
// chunk, fetched the first time a preview is shown, so it does not delay the page's start.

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
export type SkinViewerLoader = () => Promise<SkinViewerFactory>;

const loadSkinview3d: SkinViewerLoader = () => import("./skinview3dViewer").then((m) => m.createSkinview3d);

let loader: SkinViewerLoader = loadSkinview3d;
let loading: Promise<SkinViewerFactory> | null = null;
let loaded: SkinViewerFactory | null = null;

// Tests put a fake loader underneath; the page itself never calls this.
export function setSkinViewerLoader(next: SkinViewerLoader): void {
  loader = next;
  loading = null;
  loaded = null;
}

// A fake viewer that is there at once (after one turn of the promise queue, as a loaded chunk is).
export function setSkinViewerFactory(next: SkinViewerFactory): void {
  setSkinViewerLoader(() => Promise.resolve(next));
}

// The viewer's code once it has arrived, so a later preview shows the model without waiting.
export function loadedSkinViewer(): SkinViewerFactory | null {
  return loaded;
}

// Fetches the viewer's code once; every preview waits on the same request. A failed fetch is
// forgotten, so the next preview asks again.
export function loadSkinViewer(): Promise<SkinViewerFactory> {
  if (!loading) {
    const attempt = loader().then((factory) => {
      if (loading === attempt) loaded = factory;
      return factory;
    });
    attempt.catch(() => {
      if (loading === attempt) loading = null;
    });
    loading = attempt;
  }
  return loading;
}

// A viewer on the canvas, or null when none can be made (no WebGL in this web view): the
// preview then shows the skin flat and the rest of the dialog works as before.
export function openSkinViewer(factory: SkinViewerFactory, spec: SkinViewerSpec): SkinViewerHandle | null {
  try {
    return factory(spec);
  } catch {
    return null;
  }
}
