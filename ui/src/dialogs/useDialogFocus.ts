// The keyboard's place around a dialog: the panel takes the focus when the dialog opens, and the
// control that had it (the button that opened the dialog) gets it back when the dialog goes away.
// Nothing holds the focus inside in between. Both happen as the dialog's DOM comes and goes, not
// after a paint: a dialog whose code arrived on its own is never seen without the focus.
import { useLayoutEffect, useRef, type RefObject } from "react";

export function useReturnFocus(): void {
  // Read while rendering the first time: by the time an effect runs, the panel may have the focus.
  const opener = useRef<Element | null>(null);
  if (opener.current === null && typeof document !== "undefined") opener.current = document.activeElement;
  useLayoutEffect(() => {
    const back = opener.current;
    return () => {
      // A control that is gone, or the page body, has nothing to get back.
      if (back instanceof HTMLElement && back !== document.body && back.isConnected) back.focus({ preventScroll: true });
    };
  }, []);
}

export function useDialogFocus(panel: RefObject<HTMLElement | null>): void {
  useReturnFocus();
  useLayoutEffect(() => {
    panel.current?.focus({ preventScroll: true });
  }, [panel]);
}
