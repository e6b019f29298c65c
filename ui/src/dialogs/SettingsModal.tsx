// The settings dialog: game and memory, the game folder and its disk, the account and launcher
// updates. Every change is sent at once through onChange; there is no save button. The dialog keeps
// its own copy of the settings, merged with each patch it sends (replies are not taken over); a
// refused change is shown, and the copy takes back what the launcher holds.
import { Folder, HardDrive, RefreshCw, SlidersVertical, User, X, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type MouseEvent } from "react";
import { api } from "../api";
import type { Settings } from "../types";
import { FolderQuestion, useFolderQuestion } from "./settings/FolderQuestion";
import {
  FALLBACK_SYSTEM_MEMORY_MB,
  LOW_DISK_GIB,
  MEMORY_MIN_MB,
  MEMORY_STEP_MB,
  RESOLUTIONS,
  gibText,
  memoryMaxMb,
  parseResolution,
  ramGib,
} from "./settings/limits";
import { ignore, rejectionText } from "./settings/rejection";
import { SettingSwitch } from "./settings/SettingSwitch";
import { UpdatePanel } from "./settings/UpdatePanel";
import { useDialogFocus } from "./useDialogFocus";
import "./settings/settings.css";

export interface SettingsModalProps {
  settings: Settings;
  onChange: (patch: Partial<Settings>) => Promise<void>; // rejects with the native error
  onClose: () => void;
}

type PageId = "game" | "files" | "account" | "updates";

const PAGES: ReadonlyArray<{ id: PageId; label: string; icon: LucideIcon; heading: string }> = [
  { id: "game", label: "Игра и память", icon: SlidersVertical, heading: "Игра и память" },
  { id: "files", label: "Папка и диск", icon: HardDrive, heading: "Папка игры и диск" },
  { id: "account", label: "Аккаунт", icon: User, heading: "Аккаунт" },
  { id: "updates", label: "Обновления", icon: RefreshCw, heading: "Обновления лаунчера" },
];

export function SettingsModal({ settings, onChange, onClose }: SettingsModalProps) {
  const [page, setPage] = useState<PageId>("game");
  const [copy, setCopy] = useState<Settings>(settings);
  const [folder, setFolder] = useState("");
  const [freeGib, setFreeGib] = useState<number | null>(null);
  const [systemMemory, setSystemMemory] = useState(FALLBACK_SYSTEM_MEMORY_MB);
  const [version, setVersion] = useState("1.5.4");
  const [changingFolder, setChangingFolder] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const { question, ask, answer } = useFolderQuestion();
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel);

  // The store is read after everything sent before it, so it answers with what the launcher kept.
  // Only the refused keys are taken back: a change sent meanwhile shows as sent.
  const refused = useCallback((reason: unknown, keys: ReadonlyArray<keyof Settings>) => {
    setRefusal(rejectionText(reason));
    api.store.get().then((held) => {
      const kept: Partial<Settings> = {};
      for (const key of keys) Object.assign(kept, { [key]: held.settings[key] });
      setCopy((current) => ({ ...current, ...kept }));
    }, ignore);
  }, []);

  const send = useCallback(
    (patch: Partial<Settings>) => {
      setCopy((current) => ({ ...current, ...patch }));
      setRefusal(null);
      onChange(patch).catch((reason: unknown) => refused(reason, Object.keys(patch) as Array<keyof Settings>));
    },
    [onChange, refused],
  );

  // Either call failing keeps what was shown before.
  const refreshFolder = useCallback(async () => {
    try {
      const dir = await api.app.getGameDir();
      setFolder(dir);
      setFreeGib(await api.app.getDiskFree(dir));
    } catch {
      // nothing to show
    }
  }, []);

  const gameDir = copy.gameDir;
  useEffect(() => {
    void refreshFolder();
    api.app.getSystemMemory().then((mb) => {
      if (typeof mb === "number" && mb > 0) setSystemMemory(mb);
    }, ignore);
    api.app.version().then((text) => {
      if (typeof text === "string" && text !== "") setVersion(text);
    }, ignore);
  }, [gameDir, refreshFolder]);

  // Escape closes from anywhere in the window; while the folder question is open it answers Cancel.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (question) answer(false);
      else onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [question, answer, onClose]);

  // The native side stores the picked folder itself before it replies.
  const changeFolder = async () => {
    const previous = folder;
    let picked: string | null;
    setChangingFolder(true);
    try {
      try {
        picked = await api.app.pickGameDir();
      } catch (reason) {
        window.alert("Ошибка при выборе папки: " + rejectionText(reason));
        return;
      }
      if (picked === null || picked === undefined) return;
      // Without a known previous folder there is nothing to copy from.
      if (previous !== "" && picked !== previous && (await ask(previous, picked))) {
        try {
          await api.app.migrateGameDir(previous, picked);
        } catch (reason) {
          window.alert("Ошибка переноса файлов: " + rejectionText(reason));
        }
      }
      send({ gameDir: picked });
      await refreshFolder();
    } finally {
      setChangingFolder(false);
    }
  };

  // Nothing is moved back into the default folder.
  const resetFolder = async () => {
    try {
      await api.app.resetGameDir();
    } catch (reason) {
      refused(reason, ["gameDir"]);
      await refreshFolder();
      return;
    }
    send({ gameDir: null });
    await refreshFolder();
  };

  const stopAtShell = (event: MouseEvent) => event.stopPropagation();
  const onVeil = (event: MouseEvent) => {
    if (event.target === event.currentTarget) onClose();
  };

  const current = PAGES.find((p) => p.id === page) ?? PAGES[0];

  return (
    <div className="modal-veil st-veil" onMouseDown={onVeil}>
      <div
        ref={panel}
        className="st-shell"
        role="dialog"
        aria-label="Настройки"
        tabIndex={-1}
        onMouseDown={stopAtShell}
      >
        <aside className="st-side" aria-label="Разделы настроек">
          <div className="st-side-title">Настройки</div>
          <nav className="st-nav">
            {PAGES.map(({ id, label, icon: Icon }) => (
              <button
                key={id}
                type="button"
                className={id === page ? "st-nav-item active" : "st-nav-item"}
                aria-current={id === page ? "page" : undefined}
                onClick={() => setPage(id)}
              >
                <Icon size={15} strokeWidth={1.8} />
                {label}
              </button>
            ))}
          </nav>
          <div className="st-side-foot">
            {"v" + version + " · " + (copy.nickname ? copy.nickname : "—")}
          </div>
        </aside>
        <section className="st-main">
          <div className="st-head">
            <h2>{current.heading}</h2>
            <button type="button" className="st-close" aria-label="Закрыть" onClick={onClose}>
              <X size={15} strokeWidth={1.8} />
            </button>
          </div>
          <div className="st-content">
            {refusal !== null ? (
              <p className="form-error" role="alert">
                {refusal}
              </p>
            ) : null}
            <div className="st-group">
              {page === "game" ? <GamePage copy={copy} systemMemory={systemMemory} send={send} /> : null}
              {page === "files" ? (
                <FilesPage
                  copy={copy}
                  folder={folder}
                  freeGib={freeGib}
                  changing={changingFolder}
                  onBrowse={() => void changeFolder()}
                  onReset={() => void resetFolder()}
                />
              ) : null}
              {page === "account" ? <AccountPage nickname={copy.nickname} /> : null}
              {page === "updates" ? <UpdatesPage version={version} /> : null}
            </div>
          </div>
        </section>
        {question ? <FolderQuestion question={question} onAnswer={answer} /> : null}
      </div>
    </div>
  );
}

function GamePage({
  copy,
  systemMemory,
  send,
}: {
  copy: Settings;
  systemMemory: number;
  send: (patch: Partial<Settings>) => void;
}) {
  const resolution = `${copy.resolutionW}x${copy.resolutionH}`;
  const known = RESOLUTIONS.some((r) => r.value === resolution);
  return (
    <>
      <div className="st-field">
        <div className="st-field-top">
          <span>Память JVM</span>
          <b>
            {gibText(copy.memoryMb) + " ГБ "}
            <small>{"из " + ramGib(systemMemory) + " ГБ ОЗУ"}</small>
          </b>
        </div>
        <input
          type="range"
          className="st-range"
          aria-label="Память JVM"
          min={MEMORY_MIN_MB}
          max={memoryMaxMb(systemMemory)}
          step={MEMORY_STEP_MB}
          value={copy.memoryMb}
          onChange={(event) => send({ memoryMb: Number(event.target.value) })}
        />
      </div>
      <div className="st-field">
        <div className="st-field-top">
          <span>Разрешение окна</span>
        </div>
        <select
          className="st-input"
          aria-label="Разрешение окна"
          value={resolution}
          onChange={(event) => send(parseResolution(event.target.value))}
        >
          {/* A stored size outside the list is shown as it is and stays until another is picked. */}
          {known ? null : (
            <option value={resolution} disabled hidden>
              {`${copy.resolutionW} × ${copy.resolutionH}`}
            </option>
          )}
          {RESOLUTIONS.map((r) => (
            <option key={r.value} value={r.value}>
              {r.label}
            </option>
          ))}
        </select>
      </div>
      <div className="st-row">
        <span>Запускать в полноэкранном режиме</span>
        <SettingSwitch
          on={copy.fullscreen}
          label="Запускать в полноэкранном режиме"
          onClick={() => send({ fullscreen: !copy.fullscreen })}
        />
      </div>
      <div className="st-row">
        <span>Сворачивать лаунчер при запуске игры</span>
        <SettingSwitch
          on={copy.closeOnPlay}
          label="Сворачивать лаунчер при запуске игры"
          onClick={() => send({ closeOnPlay: !copy.closeOnPlay })}
        />
      </div>
    </>
  );
}

function FilesPage({
  copy,
  folder,
  freeGib,
  changing,
  onBrowse,
  onReset,
}: {
  copy: Settings;
  folder: string;
  freeGib: number | null;
  changing: boolean;
  onBrowse: () => void;
  onReset: () => void;
}) {
  const known = typeof freeGib === "number";
  const low = known && freeGib < LOW_DISK_GIB;
  return (
    <>
      <div className="st-field">
        <div className="st-field-top">
          <span>Расположение файлов и модов</span>
          <span className={low ? "st-disk danger" : "st-disk"}>
            {known ? "Свободно: " + freeGib + " ГБ" : "Диск доступен"}
          </span>
        </div>
        <div className="st-inline">
          <input
            className="st-input mono"
            aria-label="Папка игры"
            readOnly
            value={folder || "Определение…"}
            title={folder}
          />
          {/* While a change runs the button only says it is unavailable: a disabled button would
              drop the keyboard, and the question could not give it back here. */}
          <button
            type="button"
            className="st-btn"
            aria-disabled={changing || undefined}
            onClick={changing ? undefined : onBrowse}
          >
            Обзор…
          </button>
        </div>
      </div>
      <div className="st-actions">
        <button type="button" className="st-btn" onClick={() => api.app.openGameDir().catch(ignore)}>
          <Folder size={14} />
          Открыть папку в проводнике
        </button>
        {copy.gameDir ? (
          <button type="button" className="st-btn ghost" onClick={onReset}>
            Сбросить по умолчанию
          </button>
        ) : null}
      </div>
    </>
  );
}

function AccountPage({ nickname }: { nickname: string }) {
  return (
    <div className="st-field">
      <div className="st-field-top">
        <span>Игровой никнейм</span>
      </div>
      <input className="st-input" aria-label="Игровой никнейм" disabled readOnly value={nickname || "—"} />
      <p className="st-hint">Управление скином и смена аккаунта доступны в левом нижнем углу лаунчера.</p>
    </div>
  );
}

function UpdatesPage({ version }: { version: string }) {
  return (
    <>
      <div className="st-row">
        <span>Текущая версия лаунчера</span>
        <span className="st-mono">{"v" + version}</span>
      </div>
      <div className="st-update">
        <UpdatePanel />
      </div>
    </>
  );
}
