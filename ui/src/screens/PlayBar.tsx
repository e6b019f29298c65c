// The launch controls at the hero's bottom right: the progress of a launch, the background and
// settings buttons and the play button.
import { Image, Settings } from "lucide-react";
import type { GameProgress } from "../types";
import { progressFigures, progressPercent } from "./format";

export type GameState = "idle" | "working" | "running";

export interface PlayBarProps {
  gameState: GameState;
  progress: GameProgress | null;
  onPlay: () => void;
  onSettings: () => void;
  onBackgrounds: () => void;
  onWorkshop: () => void; // handed down, offered by no control here
}

const PLAY_BUTTON: Record<GameState, { text: string; className: string }> = {
  idle: { text: "ИГРАТЬ", className: "play-btn" },
  working: { text: "ЗАГРУЗКА…", className: "play-btn busy" },
  running: { text: "В ИГРЕ", className: "play-btn live" },
};

function number(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export function PlayBar({ gameState, progress, onPlay, onSettings, onBackgrounds }: PlayBarProps) {
  const button = PLAY_BUTTON[gameState];
  const showProgress = gameState === "working" && progress !== null;
  const busy = gameState !== "idle";
  return (
    <div className="playbar">
      {showProgress && (
        <div className="progress-wrap">
          <div className="progress-text">
            <span className="progress-stage">{String(progress.stage ?? "")}</span>
            <span className="progress-figures">{progressFigures(progress)}</span>
          </div>
          <div
            className="progress-bar"
            role="progressbar"
            aria-label="Ход запуска"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progressPercent(number(progress.done), number(progress.total))}
          >
            <div
              className="progress-fill"
              style={{ width: `${progressPercent(number(progress.done), number(progress.total))}%` }}
            />
          </div>
        </div>
      )}
      <div className="playbar-actions">
        <button type="button" className="icon-btn" title="Сменить фон" aria-label="Сменить фон" onClick={onBackgrounds}>
          <Image size={18} />
        </button>
        <button type="button" className="icon-btn" title="Настройки" aria-label="Настройки" onClick={onSettings}>
          <Settings size={18} />
        </button>
        {/* The home screen opens with the keyboard on Play: after sign-in nothing else holds it.
            While a launch or the game runs the button only says it is unavailable: a disabled
            button would drop the keyboard's place, and Tab would reach nothing until a click. */}
        <button
          type="button"
          className={button.className}
          aria-disabled={busy || undefined}
          autoFocus
          onClick={busy ? undefined : onPlay}
        >
          {button.text}
        </button>
      </div>
    </div>
  );
}
