// The theme workshop dialog. (Drawn by the workshop module; until it lands it shows nothing.)
import type { UserTheme } from "../types";

export interface WorkshopModalProps {
  userTheme: UserTheme | null;
  nick: string;
  onApply: (theme: UserTheme) => void; // in the page only
  onReset: () => void; // in the page only
  onClose: () => void;
}

export function WorkshopModal(_props: WorkshopModalProps): JSX.Element | null {
  return null;
}
