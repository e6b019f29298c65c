// The home screen's main area: the current background with its particle layer, the heading with
// the player's specs, and the play bar docked at the bottom right.
import type { ReactNode } from "react";
import { m } from "framer-motion";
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

export function HomeHero({ server, backgroundSrc, backgroundId, backgroundPath, nick, memoryMb, children }: HomeHeroProps) {
  const dataUrl = useBackgroundDataUrl(backgroundPath);
  return (
    <section className="hero">
      {/* Keyed by the picture: a new background replaces the old one at once and fades in. */}
      {dataUrl &&
        (isVideoFile(backgroundSrc) ? (
          <m.video
            key={dataUrl}
            className="hero-bg"
            src={dataUrl}
            autoPlay
            loop
            muted
            playsInline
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
      <BackgroundEffects backgroundId={backgroundId} />
      <div className="hero-shade" />
      <div className="hero-top-meta">
        <span className="hero-chip">{server.version} · NeoForge</span>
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
