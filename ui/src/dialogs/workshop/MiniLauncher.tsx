// Miniature launchers drawn in a theme's colours: a small one on each workshop card and a larger
// one in the editor's preview. Every colour comes from the theme itself, not from the page's.
import type { CSSProperties } from "react";
import type { UserTheme } from "../../types";

const ONLINE = "#4ade80";

const chipBox = (t: UserTheme): CSSProperties => ({ background: t.chip, borderColor: t.line2 });
const activeBox = (t: UserTheme): CSSProperties => ({ background: t.accentSoft, borderColor: t.accent });
const playButton = (t: UserTheme): CSSProperties => ({ background: t.accent, boxShadow: `0 6px 18px ${t.accentSoft}` });

export interface CardMiniProps {
  theme: UserTheme;
  title: string;
  author: string;
  downloads: number;
  likes: number;
}

export function CardMini({ theme: t, title, author, downloads, likes }: CardMiniProps) {
  return (
    <div className="ws-mini in-card" aria-hidden="true">
      <div className="ws-mini-title" style={{ background: t.panel, borderBottom: `1px solid ${t.line}` }}>
        <span className="ws-mini-mark" style={{ background: t.accent }} />
        <span className="ws-mini-name" style={{ color: t.cyan }}>
          Velmoran
        </span>
        <span className="ws-mini-win" style={chipBox(t)}>
          — □ ×
        </span>
      </div>
      <div className="ws-mini-body">
        <div className="ws-mini-side" style={{ background: t.panel, borderRight: `1px solid ${t.line}` }}>
          <span className="ws-mini-sq on" style={activeBox(t)} />
          <span className="ws-mini-sq" style={chipBox(t)} />
          <span className="ws-mini-sq" style={chipBox(t)} />
        </div>
        <div className="ws-mini-main">
          <div className="ws-mini-hero">
            <b>{title}</b>
            <span style={{ color: t.cyan }}>{author}</span>
          </div>
          <div className="ws-mini-play" style={{ background: t.panel2, borderTop: `1px solid ${t.line}` }}>
            <div className="ws-mini-srv">
              <b>Стиль лаунчера</b>
              <small style={{ color: t.line3 }}>
                {downloads + " загрузок • "}
                <span className="ws-mini-dot ok" style={{ background: ONLINE }} />
                {" " + likes}
              </small>
            </div>
            <span className="ws-mini-btn" style={playButton(t)}>
              ИГРАТЬ
            </span>
          </div>
        </div>
      </div>
    </div>
  );
}

export function PreviewMini({ theme: t }: { theme: UserTheme }) {
  return (
    <div className="ws-mini" aria-hidden="true">
      <div className="ws-mini-title" style={{ background: t.panel, borderBottom: `1px solid ${t.line}` }}>
        <span className="ws-mini-winbtns">
          <span style={chipBox(t)} />
          <span style={chipBox(t)} />
          <span style={chipBox(t)} />
        </span>
      </div>
      <div className="ws-mini-body">
        <div className="ws-mini-side" style={{ background: t.panel, borderRight: `1px solid ${t.line}` }}>
          <span className="ws-mini-sq on" style={activeBox(t)} />
          <span className="ws-mini-sq" style={chipBox(t)} />
          <span className="ws-mini-sq" style={chipBox(t)} />
          <span className="gap" />
          <span className="ws-mini-sq avatar" style={chipBox(t)} />
          <span className="ws-mini-sq logout" style={chipBox(t)} />
        </div>
        <div className="ws-mini-main">
          <div className="ws-mini-hero" />
          <div className="ws-mini-play" style={{ background: t.panel2, borderTop: `1px solid ${t.line}` }}>
            <span className="srv" style={chipBox(t)}>
              <span style={{ background: t.accent }} />
            </span>
            <div className="ws-mini-srv">
              <b>Create</b>
              <small style={{ color: t.line3 }}>
                {"Версия 1.21.1 • "}
                <span className="ws-mini-dot ok" style={{ background: ONLINE }} />
                {" Онлайн"}
              </small>
            </div>
            <span className="ws-mini-btn" style={playButton(t)}>
              ИГРАТЬ
            </span>
            <span className="ws-mini-icons">
              <span style={chipBox(t)} />
              <span style={chipBox(t)} />
              <span style={chipBox(t)} />
            </span>
          </div>
        </div>
      </div>
    </div>
  );
}
