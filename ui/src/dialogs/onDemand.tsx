// Code the start does not need (the dialogs) is its own chunk, fetched when it is first shown: the
// splash and the first screen run only their own code. A chunk that fails to arrive is reported to
// the caller and asked for again at the next showing.
import { useEffect, useState, type ReactNode } from "react";

export interface OnDemand<T> {
  // The module once it has arrived, else null.
  loaded(): T | null;
  // One request at a time; a failed one is forgotten, so the next call asks again.
  load(): Promise<T>;
}

export function onDemand<T>(importModule: () => Promise<T>): OnDemand<T> {
  let module: T | null = null;
  let pending: Promise<T> | null = null;
  return {
    loaded: () => module,
    load() {
      pending ??= importModule().then(
        (m) => (module = m),
        (e: unknown) => {
          pending = null;
          throw e;
        },
      );
      return pending;
    },
  };
}

export interface WhenLoadedProps<T> {
  code: OnDemand<T>;
  // Called once when the chunk does not arrive; the caller closes what wanted it.
  onFailed(error: unknown): void;
  children(module: T): ReactNode;
}

// Renders its children with the module; nothing while it is on its way (a chunk from the
// launcher's own files takes a few milliseconds).
export function WhenLoaded<T>({ code, onFailed, children }: WhenLoadedProps<T>) {
  const [module, setModule] = useState<T | null>(code.loaded);
  useEffect(() => {
    if (module) return;
    let live = true;
    code.load().then(
      (m) => live && setModule(() => m),
      (e: unknown) => live && onFailed(e),
    );
    return () => {
      live = false;
    };
    // A new onFailed on every render of the caller must not ask for the chunk again.
  }, [code, module]);
  return module ? <>{children(module)}</> : null;
}
