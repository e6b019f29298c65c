// The background dock: a strip of cards over the bottom of the stage. A click applies a background
// at once; the player's own backgrounds can be deleted, and new pictures or videos added through
// the native file dialog.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, Plus, Trash } from "lucide-react";
import { api } from "../api";
import type { BackgroundEntry } from "../types";
import { BackgroundThumb } from "./dock/BackgroundThumb";
import { backgroundTitle, inTab, isStandardBackground, type DockTab } from "./dock/backgrounds";
import { useDialogFocus } from "./useDialogFocus";

export interface BackgroundDockProps {
  backgroundId: string;
  // Grows each time the launcher says the list changed (a video measured): the list is read again.
  listChanges?: number;
  scene: string;
  onApply: (id: string) => void;
  onScene: (scene: string) => void;
  onClose: () => void;
  // A file the launcher refuses to add (a picture too large for the page): its text for the player.
  onRefused?: (reason: unknown) => void;
}

const TABS: ReadonlyArray<{ tab: DockTab; label: string }> = [
  { tab: "all", label: "Все" },
  { tab: "builtin", label: "Стандартные" },
  { tab: "custom", label: "Свои" },
];

const ignore = () => undefined;

// The scene travels with the dock's props but the dock neither shows nor changes it.
export function BackgroundDock({ backgroundId, listChanges = 0, onApply, onClose, onRefused }: BackgroundDockProps) {
  const [list, setList] = useState<BackgroundEntry[]>([]);
  const [tab, setTab] = useState<DockTab>("all");
  // A deletion compares against the background current when its reply arrives.
  const currentId = useRef(backgroundId);
  currentId.current = backgroundId;
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel);

  useEffect(() => {
    api.backgrounds.list().then(setList, ignore);
  }, [listChanges]);

  // When the cards first arrive, the current one is brought into the strip's view (centred), so a
  // player with many backgrounds sees which one is on without scrolling for it.
  const strip = useRef<HTMLDivElement>(null);
  const shownCurrent = useRef(false);
  useLayoutEffect(() => {
    if (shownCurrent.current || list.length === 0 || !strip.current) return;
    shownCurrent.current = true;
    const card = strip.current.querySelector<HTMLElement>(".bg-dock-card.active");
    if (card) scrollIntoStrip(strip.current, card);
  }, [list]);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const remove = (id: string) => {
    api.backgrounds.remove(id).then((next) => {
      setList(next);
      if (id === currentId.current) onApply(next[0]?.id ?? "");
    }, ignore);
  };

  const add = async () => {
    let added: BackgroundEntry | null;
    let next: BackgroundEntry[];
    try {
      added = await api.backgrounds.add();
    } catch (reason) {
      onRefused?.(reason);
      return;
    }
    try {
      next = await api.backgrounds.list();
    } catch {
      return;
    }
    setList(next);
    if (added) onApply(added.id);
  };

  const onCardKey = (e: KeyboardEvent<HTMLDivElement>, id: string) => {
    // Keys on the card's own delete button are that button's business.
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onApply(id);
  };

  const showTabs = list.some((entry) => !isStandardBackground(entry));

  return (
    <div className="bg-dock-veil" onMouseDown={() => onClose()}>
      <div
        ref={panel}
        className="bg-dock"
        role="dialog"
        aria-label="Быстрый выбор фона"
        tabIndex={-1}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="bg-dock-head">
          <div className="bg-dock-title">
            <b>Быстрый выбор фона</b>
            <span>Нажмите на карточку для предпросмотра</span>
          </div>
          <div className="bg-head-right">
            {showTabs && (
              <div className="bg-tabs">
                {TABS.map(({ tab: t, label }) => (
                  <button
                    key={t}
                    type="button"
                    aria-pressed={tab === t}
                    className={tab === t ? "active" : undefined}
                    onClick={() => setTab(t)}
                  >
                    {label}
                  </button>
                ))}
              </div>
            )}
            <button type="button" className="st-btn primary" onClick={() => onClose()}>
              Готово
            </button>
          </div>
        </div>

        <div ref={strip} className="bg-dock-strip">
          {list
            .filter((entry) => inTab(entry, tab))
            .map((entry) => {
              const active = entry.id === backgroundId;
              const title = backgroundTitle(entry);
              return (
                <div
                  key={entry.id}
                  className={active ? "bg-dock-card active" : "bg-dock-card"}
                  role="button"
                  tabIndex={0}
                  aria-label={title}
                  aria-pressed={active}
                  onClick={() => onApply(entry.id)}
                  onKeyDown={(e) => onCardKey(e, entry.id)}
                >
                  <BackgroundThumb entry={entry} />
                  <div className="bg-tile-shade" />
                  {active && (
                    <span className="bg-active-pill">
                      <Check size={11} strokeWidth={2.5} />
                    </span>
                  )}
                  {!isStandardBackground(entry) && (
                    <button
                      type="button"
                      className="bg-del-btn"
                      title="Удалить фон"
                      aria-label="Удалить фон"
                      onClick={(e) => {
                        e.stopPropagation();
                        remove(entry.id);
                      }}
                    >
                      <Trash size={12} />
                    </button>
                  )}
                  <div className="bg-tile-title">
                    <b>{title}</b>
                  </div>
                </div>
              );
            })}
          <button type="button" className="bg-dock-add" onClick={() => void add()}>
            <Plus size={18} strokeWidth={2} />
            <span>Своё фото</span>
          </button>
        </div>
      </div>
    </div>
  );
}

// Scrolls the strip alone (never the window around it), and only when the card is not fully in view.
function scrollIntoStrip(strip: HTMLElement, card: HTMLElement): void {
  const view = strip.getBoundingClientRect();
  const box = card.getBoundingClientRect();
  if (box.left >= view.left && box.right <= view.right) return;
  strip.scrollLeft += box.left - view.left - (view.width - box.width) / 2;
}
