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

// The chip's clip within the hero, from where the two boxes lie now and whenever either changes size.
function useChipClip(chip: RefObject<HTMLElement>, active: boolean): string | null {
  const [clip, setClip] = useState<string | null>(null);
  useLayoutEffect(() => {
    const element = chip.current;
    const hero = element?.closest(".hero");
    if (!active || !element || !hero) return;
    const measure = () => {
      const c = element.getBoundingClientRect();
      const h = hero.getBoundingClientRect();
      const radius = getComputedStyle(element).borderTopLeftRadius || "0px";
      setClip(
        `inset(${c.top - h.top}px ${h.right - c.right}px ${h.bottom - c.bottom}px ${c.left - h.left}px round ${radius})`,
      );
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    observer.observe(hero);
    return () => observer.disconnect();
  }, [chip, active]);
  return active ? clip : null;
}

export function HomeHero({ server, backgroundSrc, backgroundId, backgroundPath, nick, memoryMb, children }: HomeHeroProps) {
  const dataUrl = useBackgroundDataUrl(backgroundPath);
  // Over a still picture the chip's frosted look comes from a blurred copy of the picture clipped to
  // the chip, painted once: the compositor blurs a backdrop filter's backdrop again on every frame
  // the particles move. A video changes under the chip anyway and keeps the backdrop filter.
  const still = dataUrl !== null && !isVideoFile(backgroundSrc);
  const chip = useRef<HTMLSpanElement>(null);
  const clip = useChipClip(chip, still);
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
      {still && clip && (
        <m.img
          key={`chip ${dataUrl}`}
          className="hero-chip-backdrop"
          src={dataUrl}
          alt=""
          aria-hidden
          draggable={false}
          style={{ clipPath: clip, WebkitClipPath: clip }}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          transition={{ duration: 0.35 }}
        />
      )}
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
