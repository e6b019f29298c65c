// The records the native side replies with, keys in the order it writes them.

export interface UserTheme {
  name: string;
  author: string;
  bgId: string | null;
  bg: string;
  panel: string;
  panel2: string;
  line: string;
  line2: string;
  line3: string;
  chip: string;
  chipHover: string;
  accent: string;
  accentHover: string;
  accentSoft: string;
  cyan: string;
}

export interface Settings {
  nickname: string;
  authUrl: string;
  backgroundId: string;
  scene: string;
  userTheme?: UserTheme | null;
  memoryMb: number;
  resolutionW: number;
  resolutionH: number;
  fullscreen: boolean;
  closeOnPlay: boolean;
  gameDir: string | null;
  [other: string]: unknown;
}

export interface Skin {
  model: string;
  file: string | null;
}

export interface AuthState {
  token: string;
  nick: string;
  uuid: string;
}

export interface StoreShape {
  settings: Settings;
  skin: Skin | null;
  backgrounds: unknown[];
  lastVersion: string;
  lastServer: string;
  auth: AuthState | null;
}

export interface SkinState {
  pngBase64: string;
  model: string;
}

export interface BackgroundEntry {
  id: string;
  name: string;
  file: string;
  builtin: boolean;
  category: string;
  // The web process ended while the page had it: not shown by itself until the player picks it.
  held: boolean;
}

export interface UpdateInfo {
  version: string;
  url: string;
  notes: string;
  sha256: string;
}

export interface UpdateCheck {
  available: boolean;
  current: string;
  info: UpdateInfo;
}

export interface AuthResult {
  ok: boolean;
  auth?: AuthState | null;
  error?: string | null;
  [other: string]: unknown;
}

export interface ImportResult {
  theme: UserTheme;
  backgroundId: string | null;
}

export interface WorkshopItem {
  id: string;
  title: string;
  author: string;
  description: string;
  theme: UserTheme;
  preview: string | null;
  likes: number;
  downloads: number;
  created: number;
  installed: boolean;
  liked: boolean;
}

export interface LaunchResult {
  ok: boolean;
  error?: string | null;
  [other: string]: unknown;
}

// The payload of "game:progress": bytes for download stages, step counts otherwise.
export interface GameProgress {
  stage: string;
  file: string | null;
  done: number;
  total: number;
  speed: number;
}
