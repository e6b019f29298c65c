// Figures of the game page: the memory slider's range and the texts around it.

export const MEMORY_MIN_MB = 2048;
export const MEMORY_STEP_MB = 512;
// Assumed until the native side has answered (and when it cannot tell).
export const FALLBACK_SYSTEM_MEMORY_MB = 16384;

// The slider reaches at least 16 GiB, or the installed memory rounded down to whole GiB when that
// is more.
export function memoryMaxMb(systemMemoryMb: number): number {
  return Math.max(16384, Math.floor(systemMemoryMb / 1024) * 1024);
}

// 6144 → "6.0", 6656 → "6.5": one decimal, a point as separator.
export function gibText(mb: number): string {
  return (mb / 1024).toFixed(1);
}

export function ramGib(systemMemoryMb: number): number {
  return Math.round(systemMemoryMb / 1024);
}

export const LOW_DISK_GIB = 4;

export const RESOLUTIONS = [
  { value: "1280x720", label: "1280 × 720" },
  { value: "1600x900", label: "1600 × 900" },
  { value: "1920x1080", label: "1920 × 1080" },
  { value: "2560x1440", label: "2560 × 1440" },
] as const;

export function parseResolution(value: string): { resolutionW: number; resolutionH: number } {
  const [w, h] = value.split("x");
  return { resolutionW: Number(w), resolutionH: Number(h) };
}

// The question put before copying the installed files into a newly chosen folder.
export function migrateQuestion(from: string, to: string): string {
  return [
    "Перенести установленные файлы и моды в новую папку?",
    "",
    "Откуда: " + from,
    "Куда: " + to,
    "",
    'Нажмите "ОК" для копирования файлов (без повторной загрузки), или "Отмена" для чистой установки.',
  ].join("\n");
}
