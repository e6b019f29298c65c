// The editor tab: name, category, background and twelve colours on the left; a live preview, the
// actions, the status and a note on the right.
import { ImagePlus, Plus } from "lucide-react";
import type { BackgroundEntry, UserTheme } from "../../types";
import { ANONYMOUS_AUTHOR, COLOUR_FIELDS, THEME_CATEGORIES, THEME_NAME_MAX_CHARS, pickerColour } from "./catalogue";
import { PreviewMini } from "./MiniLauncher";
import { BackgroundPicture } from "./pictures";

export interface ThemeEditorProps {
  theme: UserTheme;
  category: string;
  nick: string;
  backgrounds: readonly BackgroundEntry[];
  pictures: Readonly<Record<string, string>>;
  status: string | null;
  onTheme: (change: Partial<UserTheme>) => void;
  onCategory: (category: string) => void;
  onAddBackground: () => void;
  onApply: () => void;
  onPublish: () => void;
  onExport: () => void;
  onReset: () => void;
}

export function ThemeEditor(props: ThemeEditorProps) {
  const { theme, category, nick, backgrounds, pictures, status, onTheme } = props;
  const bgId = theme.bgId ?? null;
  const chosen = bgId === null ? undefined : backgrounds.find((b) => b.id === bgId);

  return (
    <div className="ws-layout">
      <div className="ws-editor">
        <div className="ws-row">
          <label className="ws-field">
            <span>Название</span>
            <input
              value={theme.name}
              maxLength={THEME_NAME_MAX_CHARS}
              onChange={(e) => onTheme({ name: e.target.value })}
            />
          </label>
          <label className="ws-field">
            <span>Автор</span>
            <input value={nick || ANONYMOUS_AUTHOR} disabled readOnly />
          </label>
        </div>
        <label className="ws-field">
          <span>Категория</span>
          <select value={category} onChange={(e) => props.onCategory(e.target.value)}>
            {THEME_CATEGORIES.map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>

        <div className="ws-bg-block">
          <div className="ws-bg-title">Фон лаунчера</div>
          <div className="ws-bg-list">
            <button
              type="button"
              className={bgId === null ? "ws-bg-tile active" : "ws-bg-tile"}
              aria-pressed={bgId === null}
              onClick={() => onTheme({ bgId: null })}
            >
              <span className="ws-bg-swatch" style={{ background: theme.bg }} />
              {bgId === null ? <span className="ws-bg-check">✓</span> : null}
              <span className="ws-bg-label">Цвет</span>
            </button>
            {backgrounds.map((entry) => {
              const active = bgId === entry.id;
              return (
                <button
                  key={entry.id}
                  type="button"
                  className={active ? "ws-bg-tile active" : "ws-bg-tile"}
                  aria-pressed={active}
                  aria-label={entry.name}
                  onClick={() => onTheme({ bgId: entry.id })}
                >
                  <BackgroundPicture entry={entry} src={pictures[entry.file]} className="ws-bg-pic" />
                  {active ? <span className="ws-bg-check">✓</span> : null}
                </button>
              );
            })}
            <button type="button" className="ws-bg-add" aria-label="Добавить фон" onClick={props.onAddBackground}>
              <ImagePlus size={16} />
            </button>
          </div>
        </div>

        <div className="ws-colors">
          {COLOUR_FIELDS.map(({ key, label }) => (
            <label key={key} className="ws-color">
              <input
                type="color"
                value={pickerColour(theme[key])}
                onChange={(e) => onTheme({ [key]: e.target.value.toLowerCase() })}
              />
              <span>{label}</span>
            </label>
          ))}
        </div>
      </div>

      <div className="ws-side">
        <div className="ws-preview" style={{ background: theme.bg, borderColor: theme.line2 }}>
          {chosen ? <BackgroundPicture entry={chosen} src={pictures[chosen.file]} className="ws-prev-bg" /> : null}
          <PreviewMini theme={theme} />
          <div className="ws-prev-hint">Так будет выглядеть лаунчер</div>
        </div>
        <div className="ws-actions">
          <button type="button" className="mini-btn primary" onClick={props.onApply}>
            Применить
          </button>
          <button type="button" className="mini-btn" onClick={props.onPublish}>
            <Plus size={13} />
            Опубликовать
          </button>
          <button type="button" className="mini-btn" onClick={props.onExport}>
            Экспорт .vlstyle
          </button>
          <button type="button" className="mini-btn" onClick={props.onReset}>
            Сброс
          </button>
        </div>
        {status ? <div className="ws-status">{status}</div> : null}
        <p className="ws-note">
          Опубликованная работа появится у всех игроков каталога Workshop. Экспорт .vlstyle — файл для передачи
          вручную.
        </p>
      </div>
    </div>
  );
}
