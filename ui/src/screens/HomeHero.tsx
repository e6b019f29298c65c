// The home screen's main area: the current background with its particle layer, the heading with
// the player's specs, and the play bar docked at the bottom right.
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { m } from "framer-motion";
import { MotionBackgroundVideo } from "../BackgroundVideo";
import { BackgroundEffects } from "../home/BackgroundEffects";
import { isVideoFile } from "../media";
import { useBackgroundDataUrl } from "./backgroundMedia";
import type { Server } from "./servers";

export interface HomeHeroProps {
  server: Server;
  backgroundSrc: string | null; // the background's fileSrcUrl
  backgroundId: string | null;
  backgroundPath: string | null;
  nick: string;
  memoryMb: number;
  children?: ReactNode; // the play bar
}

const rise = (delay: number) => ({
  initial: { opacity: 0, y: 12 },
  animate: { opacity: 1, y: 0 },
  transition: { duration: 0.3, delay },
});

// How far the chip's blurred copy reaches past the chip on each side: the blur (8 px) draws its edge
// from pixels this far out, as a blur of the whole picture would.
const CHIP_MARGIN = 16;

// Where the chip lies within the hero, and the hero's size: from where the two boxes lie now and
// whenever either changes size.
interface ChipArea {
  left: number;
  top: number;
  width: number;
  height: number;
  radius: string;
  heroWidth: number;
  heroHeight: number;
}

function useChipArea(chip: RefObject<HTMLElement>, active: boolean): ChipArea | null {
  const [area, setArea] = useState<ChipArea | null>(null);
  useLayoutEffect(() => {
    const element = chip.current;
    const hero = element?.closest(".hero");
    if (!active || !element || !hero) return;
    const measure = () => {
      const c = element.getBoundingClientRect();
      const h = hero.getBoundingClientRect();
      setArea({
        left: c.left - h.left,
        top: c.top - h.top,
        width: c.width,
        height: c.height,
        radius: getComputedStyle(element).borderTopLeftRadius || "0px",
        heroWidth: h.width,
        heroHeight: h.height,
      });
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    observer.observe(hero);
    return () => observer.disconnect();
  }, [chip, active]);
  return active ? area : null;
}

// The chip's frosted look over a picture: a small copy of the part of the background around the
// chip, drawn from the background's own decoded element (the web view decodes the picture once; a
// second element of the same picture would decode it whole again) and blurred once. The copy is
// drawn when the picture has loaded and again when the chip or the hero changes size; an animated
// picture gives the frame on screen then.
function ChipBackdrop({ picture, area }: { picture: HTMLImageElement; area: ChipArea }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const left = area.left - CHIP_MARGIN;
  const top = area.top - CHIP_MARGIN;
  const width = area.width + 2 * CHIP_MARGIN;
  const height = area.height + 2 * CHIP_MARGIN;
  useLayoutEffect(() => {
    const target = canvas.current;
    if (!target) return;
    const draw = () => {
      const { naturalWidth: iw, naturalHeight: ih } = picture;
      const context = target.getContext("2d");
      if (!iw || !ih || !context) return;
      const ratio = window.devicePixelRatio || 1;
      target.width = Math.max(1, Math.round(width * ratio));
      target.height = Math.max(1, Math.round(height * ratio));
      // The picture as "object-fit: cover" lays it over the hero: scaled to cover it, centred.
      const scale = Math.max(area.heroWidth / iw, area.heroHeight / ih);
      const x = (area.heroWidth - iw * scale) / 2;
      const y = (area.heroHeight - ih * scale) / 2;
      context.drawImage(picture, (left - x) / scale, (top - y) / scale, width / scale, height / scale, 0, 0, target.width, target.height);
    };
    if (picture.complete) draw();
    picture.addEventListener("load", draw);
    return () => picture.removeEventListener("load", draw);
  }, [picture, area, left, top, width, height]);
  const clip = `inset(${CHIP_MARGIN}px round ${area.radius})`;
  return (
    <m.canvas
      ref={canvas}
      className="hero-chip-backdrop"
      aria-hidden
      style={{ left, top, width, height, clipPath: clip, WebkitClipPath: clip }}
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.35 }}
    />
  );
}

export function HomeHero({ server, backgroundSrc, backgroundId, backgroundPath, nick, memoryMb, children }: HomeHeroProps) {
  const dataUrl = useBackgroundDataUrl(backgroundPath);
  // Over a picture the chip's frosted look comes from a blurred copy of the picture around the chip,
  // painted once: the compositor blurs a backdrop filter's backdrop again on every frame the
  // particles move. A video changes under the chip anyway and keeps the backdrop filter.
  const still = dataUrl !== null && !isVideoFile(backgroundSrc);
  const chip = useRef<HTMLSpanElement>(null);
  const area = useChipArea(chip, still);
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  return (
    <section className="hero">
      {/* Keyed by the picture: a new background replaces the old one at once and fades in. */}
      {dataUrl &&
        (isVideoFile(backgroundSrc) ? (
          <MotionBackgroundVideo
            key={dataUrl}
            path={backgroundPath ?? undefined}
            className="hero-bg"
            src={dataUrl}
            draggable={false}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.45 }}
          />
        ) : (
          <m.img
            key={dataUrl}
            ref={setPicture}
            className="hero-bg"
            src={dataUrl}
            alt=""
            draggable={false}
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            transition={{ duration: 0.35 }}
          />
        ))}
      {/* Under the particles: above them it would overlap their flight, and the compositor would then
          give it a layer of its own and blur it again on every frame. */}
      {still && area && picture && <ChipBackdrop key={`chip ${dataUrl}`} picture={picture} area={area} />}
      <BackgroundEffects backgroundId={backgroundId} />
      <div className="hero-shade" />
      <div className="hero-top-meta">
        <span ref={chip} className={still ? "hero-chip still" : "hero-chip"}>
          {server.version} · NeoForge
        </span>
      </div>
      <div className="hero-bottom">
        <div className="hero-copy">
          <m.h1 {...rise(0.06)}>Velmoran Create</m.h1>
          <m.p className="hero-sub" {...rise(0.12)}>
            Индустриальная сборка · 163 мода
          </m.p>
          <m.div className="hero-specs" {...rise(0.18)}>
            {nick !== "" && (
              <span className="hero-spec">
                Игрок: <b>{nick}</b>
              </span>
            )}
            {memoryMb !== 0 && (
              <span className="hero-spec">
                Память: <b>{Math.round(memoryMb / 1024)} ГБ</b>
              </span>
            )}
          </m.div>
        </div>
        {children}
      </div>
    </section>
  );
}
