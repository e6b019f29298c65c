// The particle layer over the home screen's background, chosen by the background's id.
//
// Every particle takes its place, delay and duration from a fixed formula of its index, so a
// background always looks the same; the motion itself is the stylesheet's (styles/effects.css).
// Nothing here runs per frame.
import { memo, type CSSProperties } from "react";

export interface BackgroundEffectsProps {
  backgroundId: string | null;
}

// Inline values of one particle: left and top in percent of the layer, delay and duration in
// seconds, size in pixels. A value left out is the particle class's own.
export interface Particle {
  left?: number;
  top?: number;
  delay?: number;
  duration?: number;
  opacity?: number;
  size?: number;
  background?: string;
}

// A group is either one plain layer (no formula, no inline style) or `count` particles.
export type EffectGroup =
  | { readonly className: string }
  | { readonly className: string; readonly count: number; readonly at: (i: number) => Particle };

// Remainder of x divided by m, for fractional x as well (every x here is non-negative).
const mod = (x: number, m: number): number => x % m;

export const EFFECTS: Readonly<Record<string, readonly EffectGroup[]>> = {
  space: [
    {
      className: "fx-star",
      count: 24,
      at: (i) => ({ left: mod(37 * i + 13, 100), top: mod(53 * i + 7, 100), delay: mod(i, 8) * 0.4, duration: 2 + mod(i, 5) * 0.6 }),
    },
  ],
  city: [
    { className: "fx-windows" },
    {
      className: "fx-rain",
      count: 40,
      at: (i) => ({ left: mod(2.5 * i + mod(i, 3), 100), delay: mod(i, 10) * 0.18, duration: 0.7 + mod(i, 4) * 0.15 }),
    },
    { className: "fx-fog" },
  ],
  volcano: [
    { className: "fx-glow-pulse" },
    {
      className: "fx-spark",
      count: 18,
      // The modulus takes 7i alone: the sparks stay in a column from 42 % to 57 %.
      at: (i) => ({ left: 42 + mod(7 * i, 16), delay: mod(i, 6) * 0.5, duration: 2.5 + mod(i, 4) * 0.7 }),
    },
  ],
  aurora: [{ className: "fx-band", count: 4, at: (i) => ({ left: 12 + 22 * i, delay: 1.3 * i, duration: 7 + 1.5 * i }) }],
  autumn: [
    {
      className: "fx-leaf",
      count: 22,
      at: (i) => ({ left: mod(4.5 * i + mod(i, 5), 100), delay: mod(i, 8) * 0.9, duration: 5 + mod(i, 5) * 1.2 }),
    },
  ],
  desert: [
    { className: "fx-heat" },
    {
      className: "fx-dust",
      count: 14,
      at: (i) => ({
        left: mod(7.3 * i + mod(i, 4), 100),
        top: 55 + mod(i, 6) * 7,
        delay: mod(i, 7) * 0.9,
        duration: 6 + mod(i, 4) * 1.5,
      }),
    },
  ],
  canyon: [
    {
      className: "fx-dust",
      count: 10,
      at: (i) => ({
        left: mod(10 * i + mod(i, 3), 100),
        top: 60 + mod(i, 5) * 8,
        delay: mod(i, 5) * 1.2,
        duration: 8 + mod(i, 3) * 2,
        opacity: 0.4 + mod(i, 3) * 0.2,
      }),
    },
  ],
  ruins: [
    {
      className: "fx-mote",
      count: 16,
      at: (i) => ({
        left: mod(6.4 * i + mod(i, 5), 100),
        top: 25 + mod(i, 9) * 8,
        delay: mod(i, 8) * 0.7,
        duration: 5 + mod(i, 5) * 1.2,
      }),
    },
  ],
  storm: [
    { className: "fx-flash" },
    {
      className: "fx-rain",
      count: 50,
      at: (i) => ({ left: mod(2 * i + mod(i, 4), 100), delay: mod(i, 12) * 0.12, duration: 0.55 + mod(i, 3) * 0.12 }),
    },
  ],
  forest: [
    {
      className: "fx-mist",
      count: 5,
      at: (i) => ({ left: 5 + 20 * i, delay: 3.5 * i, duration: 16 + 3 * i, opacity: 0.5 + mod(i, 3) * 0.15 }),
    },
  ],
  meadow: [
    {
      className: "fx-petal",
      count: 12,
      at: (i) => ({ left: mod(8.3 * i + mod(i, 3), 100), delay: mod(i, 7) * 1.1, duration: 7 + mod(i, 4) * 1.5 }),
    },
  ],
  lake: [
    {
      className: "fx-shimmer",
      count: 14,
      at: (i) => ({ left: mod(7.5 * i, 100), top: 55 + mod(i, 5) * 8, delay: mod(i, 6) * 0.6, duration: 2.5 + mod(i, 3) }),
    },
  ],
  mountains: [
    {
      className: "fx-bird",
      count: 18,
      // Modulus 90, not 100: the flock starts in the left nine tenths.
      at: (i) => ({ left: mod(13 * i + 8, 90), top: 12 + mod(i, 5) * 6, delay: mod(i, 9) * 0.8, duration: 14 + mod(i, 5) * 2 }),
    },
  ],
  sunrise: [
    { className: "fx-bird", count: 7, at: (i) => ({ left: 20 + 9 * i, top: 18 + mod(i, 4) * 7, delay: 1.2 * i, duration: 11 + i }) },
  ],
  swamp: [
    {
      className: "fx-firefly",
      count: 20,
      at: (i) => ({
        left: mod(5.2 * i + mod(i, 4), 100),
        top: 30 + mod(i, 8) * 8,
        delay: mod(i, 10) * 0.5,
        duration: 3 + mod(i, 5) * 0.8,
      }),
    },
    { className: "fx-mist", count: 3, at: (i) => ({ left: 10 + 30 * i, delay: 4 * i, duration: 20 + 4 * i }) },
  ],
  winter: [
    {
      className: "fx-snow",
      count: 60,
      at: (i) => ({
        left: mod(1.7 * i + mod(i, 3) * 0.4, 100),
        delay: mod(i, 15) * 0.4,
        duration: 4 + mod(i, 5),
        size: 2 + mod(i, 3),
      }),
    },
  ],
  birch: [
    {
      className: "fx-leaf",
      count: 10,
      at: (i) => ({
        left: mod(10 * i + mod(i, 5), 100),
        delay: mod(i, 9) * 0.8,
        duration: 6 + mod(i, 5) * 1.4,
        background: "#9cc46a",
      }),
    },
  ],
};

// The id without its "u:" or "b:" source prefix and without the first ".png" (wherever it
// stands, case-sensitive): "b:space.png" and "u:space.png" give "space", "u:space.jpg" gives
// "space.jpg", which names no effect.
export function effectKey(backgroundId: string): string {
  const name = backgroundId.startsWith("u:") || backgroundId.startsWith("b:") ? backgroundId.slice(2) : backgroundId;
  return name.replace(".png", "");
}

// Products of decimal fractions (7.3 × 3, 0.4 × 3) carry binary noise; four places are far finer
// than a pixel or a frame.
const tidy = (x: number): number => Math.round(x * 1e4) / 1e4;

export function particleStyle(p: Particle): CSSProperties {
  const style: CSSProperties = {};
  if (p.left !== undefined) style.left = `${tidy(p.left)}%`;
  if (p.top !== undefined) style.top = `${tidy(p.top)}%`;
  if (p.delay !== undefined) style.animationDelay = `${tidy(p.delay)}s`;
  if (p.duration !== undefined) style.animationDuration = `${tidy(p.duration)}s`;
  if (p.opacity !== undefined) style.opacity = tidy(p.opacity);
  if (p.size !== undefined) style.width = style.height = `${p.size}px`;
  if (p.background !== undefined) style.background = p.background;
  return style;
}

function EffectLayer({ effect, groups }: { effect: string; groups: readonly EffectGroup[] }) {
  const children: JSX.Element[] = [];
  groups.forEach((group, g) => {
    if (!("count" in group)) {
      children.push(<div key={g} className={group.className} />);
      return;
    }
    for (let i = 0; i < group.count; i++) {
      children.push(<span key={`${g}-${i}`} className={group.className} style={particleStyle(group.at(i))} />);
    }
  });
  return (
    <div className={`fx fx-${effect}`} aria-hidden="true">
      {children}
    </div>
  );
}

// Memoised: the hero re-renders with every progress event, the layer only with a new id.
export const BackgroundEffects = memo(function BackgroundEffects({ backgroundId }: BackgroundEffectsProps) {
  if (!backgroundId) return null;
  const effect = effectKey(backgroundId);
  const groups = Object.prototype.hasOwnProperty.call(EFFECTS, effect) ? EFFECTS[effect] : undefined;
  if (!groups) return null;
  // Keyed by the id: another background builds the layer afresh, its animations start over.
  return <EffectLayer key={backgroundId} effect={effect} groups={groups} />;
});
