// The default player skin, the same 64 × 64 PNG the native side writes as its default skin. The
// build inlines the file, so the Base64 text and the file cannot drift apart.
import defaultSkinDataUrl from "../assets/default-skin.png?inline";

const PREFIX = "data:image/png;base64,";

export const DEFAULT_SKIN_BASE64: string = defaultSkinDataUrl.startsWith(PREFIX)
  ? defaultSkinDataUrl.slice(PREFIX.length)
  : "";
