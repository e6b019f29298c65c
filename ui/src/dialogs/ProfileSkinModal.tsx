// The profile and skin dialog. (Drawn by the skin dialog module; until it lands it shows nothing.)
import type { SkinState } from "../types";

export interface ProfileSkinModalProps {
  skinState: SkinState | null;
  nickname: string; // the settings' nickname
  nick: string; // the session's nick
  onChange: (next: SkinState) => void; // a skin command's reply
  onClose: () => void;
}

export function ProfileSkinModal(_props: ProfileSkinModalProps): JSX.Element | null {
  return null;
}
