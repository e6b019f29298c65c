// The keyboard's place around a dialog: the panel takes the focus when the dialog opens, and the
// control that had it (the button that opened the dialog) gets it back when the dialog goes away.
// Nothing holds the focus inside in between.
import { useEffect, useRef, type RefObject } from "react";

export function useReturnFocus(): void {
  // Read while rendering the first time: by the time an effect runs, the panel may have the focus.
  const opener = useRef<Element | null>(null);
  if (opener.current === null && typeof document !== "undefined") opener.current = document.activeElement;
  useEffect(() => {
    const back = opener.current;
    return () => {
      // A control that is gone, or the page body, has nothing to get back.
      if (back instanceof HTMLElement && back !== document.body && back.isConnected) back.focus({ preventScroll: true });
    };
  }, []);
}

export function useDialogFocus(panel: RefObject<HTMLElement | null>): void {
  useReturnFocus();
  useEffect(() => {
    panel.current?.focus({ preventScroll: true });
  }, [panel]);
}
