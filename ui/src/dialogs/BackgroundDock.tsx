// The background dock. (Drawn by the dock module; until it lands it shows nothing.)
export interface BackgroundDockProps {
  backgroundId: string;
  scene: string;
  onApply: (id: string) => void;
  onScene: (scene: string) => void;
  onClose: () => void;
}

export function BackgroundDock(_props: BackgroundDockProps): JSX.Element | null {
  return null;
}
