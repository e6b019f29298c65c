// Figures of the play bar: percentages, byte counts and speeds as the player reads them.

// Halves go up (2.5 → 3), as the player expects, for the positive figures shown here.
function roundHalfUp(value: number, decimals: number): string {
  const scale = 10 ** decimals;
  return (Math.floor(value * scale + 0.5) / scale).toFixed(decimals);
}

export function progressPercent(done: number, total: number): number {
  if (total === 0) return 0;
  return Math.min(100, Math.floor((done / total) * 100 + 0.5));
}

const GIB = 2 ** 30;
const MIB = 2 ** 20;
const KIB = 1024;

export function formatBytes(n: number): string {
  if (n >= GIB) return `${roundHalfUp(n / GIB, 2)} ГБ`;
  if (n >= MIB) return `${roundHalfUp(n / MIB, 1)} МБ`;
  if (n >= KIB) return `${roundHalfUp(n / KIB, 0)} КБ`;
  return `${n} Б`;
}

export function formatSpeed(bytesPerSecond: number): string {
  return `${formatBytes(bytesPerSecond)}/с`;
}

// Sizes are shown beside the percentage only for downloads larger than this.
const SIZES_SHOWN_ABOVE = 2 ** 24;

// The figures on the right of the progress line; missing values count as 0.
export function progressFigures(progress: { done?: unknown; total?: unknown; speed?: unknown }): string {
  const done = count(progress.done);
  const total = count(progress.total);
  const speed = count(progress.speed);
  let text = `${progressPercent(done, total)}%`;
  if (speed > 0) text += ` · ${formatSpeed(speed)}`;
  if (total > SIZES_SHOWN_ABOVE) text += ` · ${formatBytes(done)} / ${formatBytes(total)}`;
  return text;
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}
