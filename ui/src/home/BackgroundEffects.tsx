// The particle layer over the home screen's background, chosen by the background's id.
// (Drawn by the effects module; until it lands the layer is empty.)
export interface BackgroundEffectsProps {
  backgroundId: string | null;
}

export function BackgroundEffects(_props: BackgroundEffectsProps): JSX.Element | null {
  return null;
}
