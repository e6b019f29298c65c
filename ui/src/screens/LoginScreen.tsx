// The screen without a session: the current background, the product's heading and a small form at
// the bottom that signs in or registers. A success hands the session to App.
import { useRef, useState, type FormEvent } from "react";
import { m } from "framer-motion";
import { api } from "../api";
import type { AuthResult, AuthState } from "../types";
import { rejectionText } from "../dialogs/settings/rejection";
import { BackgroundVideo } from "../BackgroundVideo";
import { isVideoFile } from "../media";
import { PreparedImage, useBackgroundPicture } from "./backgroundMedia";
import { SITE_DOMAIN } from "./community";

export interface LoginScreenProps {
  backgroundSrc: string | null; // the background's fileSrcUrl, to tell a video from a picture
  backgroundPath: string | null;
  version?: string;
  onSignedIn: (auth: AuthState) => void;
}

type Mode = "login" | "register";

// Checked in this order; the first failure is shown. Sign-in checks only that both are filled.
function checkForm(mode: Mode, nick: string, password: string, repeat: string): string | null {
  if (nick.trim() === "") return "Введите игровой ник.";
  if (password === "") return "Введите пароль.";
  if (mode === "register" && password.length < 4) return "Пароль должен быть не короче 4 символов.";
  if (mode === "register" && password !== repeat) return "Пароли не совпадают.";
  return null;
}

const rise = (delay: number) => ({
  initial: { opacity: 0, y: 12 },
  animate: { opacity: 1, y: 0 },
  transition: { duration: 0.25, delay },
});

export function LoginScreen({ backgroundSrc, backgroundPath, version = "1.21.1", onSignedIn }: LoginScreenProps) {
  const [mode, setMode] = useState<Mode>("login");
  const [nick, setNick] = useState("");
  const [password, setPassword] = useState("");
  const [repeat, setRepeat] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The state lags one render behind; the ref stops a second Enter in the same moment.
  const pending = useRef(false);
  const form = useRef<HTMLFormElement>(null);
  const nickInput = useRef<HTMLInputElement>(null);
  const passwordInput = useRef<HTMLInputElement>(null);
  const { dataUrl, image: preparedImage } = useBackgroundPicture(backgroundPath);

  const switchMode = (next: Mode) => {
    setMode(next);
    setError(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (pending.current) return;
    setError(null);
    const problem = checkForm(mode, nick, password, repeat);
    if (problem) {
      setError(problem);
      focusField(nick.trim() === "" ? nickInput.current : passwordInput.current);
      return;
    }
    pending.current = true;
    setBusy(true);
    // The nick goes as typed; the account server decides about its spaces. The native side answers
    // every account failure softly; a rejected call (the command itself failed) is shown the same way,
    // with its text, and the form is usable again.
    const fallback = mode === "register" ? "Ошибка регистрации" : "Ошибка входа";
    const request = mode === "register" ? api.auth.register(nick, password) : api.auth.login(nick, password);
    const reply = await request.then(
      (r) => r,
      (e: unknown) => ({ ok: false, error: rejectionText(e) }) as AuthResult,
    );
    pending.current = false;
    setBusy(false);
    if (reply?.ok === true && reply.auth) {
      onSignedIn(reply.auth);
      return;
    }
    setError(reply?.error || fallback);
    // The button was disabled while the request ran, which left the keyboard nowhere.
    focusField(passwordInput.current);
  };

  // After a failure the keyboard goes to the field to correct, unless it is in a field already.
  const focusField = (field: HTMLInputElement | null) => {
    const now = document.activeElement;
    if (now instanceof HTMLInputElement && form.current?.contains(now)) return;
    field?.focus();
  };

  const registering = mode === "register";
  return (
    <main className="login-veil">
      <div className="login-hero">
        {dataUrl &&
          (isVideoFile(backgroundSrc) ? (
            <BackgroundVideo className="hero-bg" src={dataUrl} path={backgroundPath ?? undefined} draggable={false} />
          ) : preparedImage ? (
            <PreparedImage image={preparedImage} />
          ) : (
            <img className="hero-bg" src={dataUrl} alt="" draggable={false} />
          ))}
        <div className="hero-shade" />
        <div className="hero-top-meta">
          <span className="hero-chip">{version} · NeoForge</span>
        </div>
        <div className="hero-bottom login-dock-bottom">
          <div className="hero-copy">
            <m.h1 {...rise(0)}>Velmoran Create</m.h1>
            <m.p className="hero-sub" {...rise(0.06)}>
              {registering ? "Создайте аккаунт сразу в лаунчере" : `Войдите через аккаунт ${SITE_DOMAIN} для запуска`}
            </m.p>
          </div>
          <div className="login-dock-wrap">
            {error !== null && (
              <div className="login-dock-error" role="alert">
                {error}
              </div>
            )}
            <div className="login-mode-tabs" role="tablist">
              <button
                type="button"
                role="tab"
                aria-selected={!registering}
                className={registering ? "login-mode-btn" : "login-mode-btn active"}
                onClick={() => switchMode("login")}
              >
                Вход
              </button>
              <button
                type="button"
                role="tab"
                aria-selected={registering}
                className={registering ? "login-mode-btn active" : "login-mode-btn"}
                onClick={() => switchMode("register")}
              >
                Регистрация
              </button>
            </div>
            <form ref={form} className="login-dock-form" onSubmit={(e) => void submit(e)} noValidate>
              <label className="login-dock-field">
                <span>Никнейм</span>
                <input
                  ref={nickInput}
                  className="login-dock-input"
                  placeholder="Игровой ник"
                  maxLength={16}
                  autoFocus
                  autoComplete="username"
                  spellCheck={false}
                  value={nick}
                  onChange={(e) => setNick(e.target.value)}
                />
              </label>
              <label className="login-dock-field">
                <span>Пароль</span>
                <input
                  ref={passwordInput}
                  className="login-dock-input"
                  type="password"
                  placeholder="Пароль"
                  autoComplete={registering ? "new-password" : "current-password"}
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                />
              </label>
              {registering && (
                <label className="login-dock-field">
                  <span>Повтор</span>
                  <input
                    className="login-dock-input short"
                    type="password"
                    placeholder="Повтор пароля"
                    autoComplete="new-password"
                    value={repeat}
                    onChange={(e) => setRepeat(e.target.value)}
                  />
                </label>
              )}
              <button type="submit" className="play-btn login-dock-btn" disabled={busy}>
                {registering ? (busy ? "СОЗДАЮ…" : "СОЗДАТЬ") : busy ? "ВХОД…" : "ВОЙТИ"}
              </button>
            </form>
          </div>
        </div>
      </div>
    </main>
  );
}
