// The settings dialog. (Drawn by the settings module; until it lands it shows nothing.)
import type { Settings } from "../types";

export interface SettingsModalProps {
  settings: Settings;
  onChange: (patch: Partial<Settings>) => Promise<void>; // rejects with the native error
  onClose: () => void;
}

export function SettingsModal(_props: SettingsModalProps): JSX.Element | null {
  return null;
}
