// The strip across the top: it moves the window, shows the brand and the version, and holds the
// window buttons.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { Minus, Square, X } from "lucide-react";
import { api } from "../api";
import { startWindowDrag } from "../bridge";

const BUILT_IN_VERSION = "1.5.4";

function BrandMark() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true">
      <g transform="rotate(-25.8 12 12) translate(12 12)">
        <rect x="-6.2" y="-3.8" width="3.1" height="10.5" rx="1" fill="#2dd4bf" />
        <rect x="-1.6" y="-5.2" width="3.1" height="10.5" rx="1" fill="#f8fafc" />
        <rect x="3.0" y="-6.6" width="3.1" height="10.5" rx="1" fill="#f59e0b" />
      </g>
    </svg>
  );
}

export function TitleBar() {
  const [version, setVersion] = useState(BUILT_IN_VERSION);
  // Asked for and followed, though the maximise button looks the same in both states.
  const [, setMaximized] = useState(false);
  const started = useRef(false);

  useEffect(() => {
    // Once per page: the window event's subscription cannot be removed again.
    if (started.current) return;
    started.current = true;
    api.win.isMaximized().then((m) => setMaximized(m === true), ignore);
    api.app.version().then((v) => {
      if (typeof v === "string" && v !== "") setVersion(v);
    }, ignore);
    api.win.onMaximized((m) => setMaximized(m === true));
  }, []);

  // The bar is the drag region; its buttons are not. A double click toggles the maximised state,
  // as window title bars do.
  const onMouseDown = (e: MouseEvent<HTMLElement>) => {
    if (e.button !== 0 || (e.target as Element).closest(".winbtns")) return;
    e.preventDefault();
    if (e.detail === 2) void api.win.maximize().catch(ignore);
    else startWindowDrag();
  };

  return (
    <header className="titlebar" onMouseDown={onMouseDown}>
      <div className="titlebar-left">
        <span className="brand-dot">
          <BrandMark />
        </span>
        <span className="titlebar-label">VELMORAN LAUNCHER · {version}</span>
      </div>
      <div className="titlebar-right">
        <div className="winbtns">
          <button type="button" className="winbtn" aria-label="Свернуть" onClick={() => void api.win.minimize().catch(ignore)}>
            <Minus size={15} />
          </button>
          <button type="button" className="winbtn" aria-label="Развернуть" onClick={() => void api.win.maximize().catch(ignore)}>
            <Square size={12} />
          </button>
          <button type="button" className="winbtn danger" aria-label="Закрыть" onClick={() => void api.win.close().catch(ignore)}>
            <X size={15} />
          </button>
        </div>
      </div>
    </header>
  );
}

function ignore(): void {}
