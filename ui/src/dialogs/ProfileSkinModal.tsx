// The profile and skin dialog: the skin on a 3D model, the arm model, a new skin by drop or pick,
// and the reset to the default skin. Every change goes to the native side at once; its reply is
// handed up, so the side bar's avatar follows too.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { Upload, X } from "lucide-react";
import { api } from "../api";
import type { SkinState } from "../types";
import { SkinPreview } from "./skin/SkinPreview";
import { SKIN_MAX_BYTES, SKIN_SIZE_ERROR, isSkinSize, loadImage, readSkinFile, redrawSkin } from "./skin/skinImage";
import { useDialogFocus } from "./useDialogFocus";
import "./skin/skin.css";

export interface ProfileSkinModalProps {
  skinState: SkinState | null;
  nickname: string; // the settings' nickname
  nick: string; // the session's nick
  onChange: (next: SkinState) => void; // a skin command's reply
  onClose: () => void;
}

type ArmModel = "classic" | "slim";

// The native side answers null when it could not take the picture; nothing has changed there,
// so the skin on screen stays and the player is told.
export const SKIN_SAVE_ERROR = "Не удалось сохранить скин";

const ignore = () => undefined;

export function ProfileSkinModal({ skinState, nickname, nick, onChange, onClose }: ProfileSkinModalProps) {
  const [model, setModel] = useState<ArmModel>(skinState?.model === "slim" ? "slim" : "classic");
  const [dragOver, setDragOver] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel);
  // The picture is decoded before it is sent; the model chosen by then is the one that counts.
  const modelRef = useRef(model);
  modelRef.current = model;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const chooseModel = (next: ArmModel) => {
    setModel(next);
    api.skin.setModel(next).then(onChange, ignore);
  };

  const takeFile = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    // Measured by the launcher before the web view decodes anything of it: a still PNG of a skin's
    // size. A check that is rejected is not handled, like the other skin commands: nothing is shown.
    const bytes = file.size <= SKIN_MAX_BYTES ? await readSkinFile(file) : null;
    let taken: boolean;
    try {
      taken = bytes !== null && (await api.skin.check(bytes)) === true;
    } catch {
      return;
    }
    if (!taken || bytes === null) {
      setError(SKIN_SIZE_ERROR);
      return;
    }
    const image = await loadImage(bytes);
    if (!isSkinSize(image.naturalWidth, image.naturalHeight)) {
      setError(SKIN_SIZE_ERROR);
      return;
    }
    const dataUrl = redrawSkin(image);
    if (!dataUrl) return;
    api.skin.set(dataUrl, modelRef.current).then((reply) => {
      if (reply) onChange(reply);
      else setError(SKIN_SAVE_ERROR);
    }, ignore);
  };

  const reset = () => {
    setError(null);
    api.skin.reset().then(onChange, ignore);
  };

  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setDragOver(true);
  };
  const onDragLeave = (e: DragEvent<HTMLDivElement>) => {
    // Moving onto the zone's own icon or text is not leaving it.
    if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
    setDragOver(false);
  };
  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setDragOver(false);
    void takeFile(e.dataTransfer?.files?.[0]);
  };

  const armLabel = model === "slim" ? "Slim" : "Classic";

  return (
    <div className="modal-veil sk-veil" onMouseDown={() => onClose()}>
      <div
        ref={panel}
        className="sk-shell"
        role="dialog"
        aria-label="Профиль и скин"
        tabIndex={-1}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <aside className="sk-side" aria-label="Персонаж">
          <div className="sk-side-top">
            <span>Персонаж</span>
            <span className="sk-badge">{armLabel}</span>
          </div>
          <div className="sk-stage">
            {skinState ? (
              <SkinPreview pngBase64={skinState.pngBase64} model={model} size={205} />
            ) : (
              <div className="skin-empty">скин не задан</div>
            )}
          </div>
          <div className="sk-name">
            <b>{nickname}</b>
            <span>{nick ? "Синхронизирован с сайтом" : "Локальная сессия"}</span>
          </div>
        </aside>

        <section className="sk-main">
          <div className="st-head">
            <h2>Профиль и скин</h2>
            <button type="button" className="st-close" aria-label="Закрыть" onClick={() => onClose()}>
              <X size={15} strokeWidth={1.8} />
            </button>
          </div>

          <div className="sk-body">
            <div className="sk-block">
              <div className="sk-label">Тип модели рук</div>
              <div className="sk-seg">
                <button
                  type="button"
                  className={model === "classic" ? "active" : undefined}
                  aria-pressed={model === "classic"}
                  onClick={() => chooseModel("classic")}
                >
                  Classic (4px)
                </button>
                <button
                  type="button"
                  className={model === "slim" ? "active" : undefined}
                  aria-pressed={model === "slim"}
                  onClick={() => chooseModel("slim")}
                >
                  Slim (3px)
                </button>
              </div>
            </div>

            <div className="sk-block">
              <div className="sk-label">Файл скина (PNG 64×64)</div>
              <div
                className={dragOver ? "sk-drop drag" : "sk-drop"}
                role="button"
                tabIndex={0}
                onClick={() => fileInput.current?.click()}
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
                  e.preventDefault();
                  fileInput.current?.click();
                }}
                onDragEnter={onDragOver}
                onDragOver={onDragOver}
                onDragLeave={onDragLeave}
                onDrop={onDrop}
              >
                <Upload size={18} />
                <span>Выбрать файл или перетащить сюда</span>
                <small>Обновится сразу в игре и на сайте</small>
              </div>
              <input
                ref={fileInput}
                type="file"
                accept="image/png"
                hidden
                onChange={(e) => {
                  const file = e.currentTarget.files?.[0];
                  // Emptied at once, so picking the same file again is a change again.
                  e.currentTarget.value = "";
                  void takeFile(file);
                }}
              />
            </div>

            {error !== null && <div className="form-error">{error}</div>}
          </div>

          <div className="sk-foot">
            <button type="button" className="sk-reset" onClick={reset}>
              Сбросить скин
            </button>
            <button type="button" className="st-btn primary" onClick={() => onClose()}>
              Готово
            </button>
          </div>
        </section>
      </div>
    </div>
  );
}
