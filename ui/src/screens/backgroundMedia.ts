// The current background's picture for the login screen and the hero: the data URL of its file,
// fetched whenever the file changes.
import { useEffect, useState } from "react";
import { api } from "../api";

// The picture shown so far stays until the new reply; a null path clears it at once. A reply for a
// path that is no longer current (or after the screen was left) is dropped.
export function useBackgroundDataUrl(path: string | null): string | null {
  const [dataUrl, setDataUrl] = useState<string | null>(null);
  useEffect(() => {
    if (path === null) {
      setDataUrl(null);
      return;
    }
    let current = true;
    api.backgrounds.getDataUrl(path).then(
      (reply) => current && setDataUrl(typeof reply === "string" && reply !== "" ? reply : null),
      () => current && setDataUrl(null),
    );
    return () => {
      current = false;
    };
  }, [path]);
  return dataUrl;
}
