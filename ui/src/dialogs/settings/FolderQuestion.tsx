// The OK/Cancel question of a folder change, asked inside the page: the shell refuses the page's
// confirm() and its message box cannot answer back. The folder change waits for the answer.
import { useCallback, useEffect, useRef, useState } from "react";
import { useReturnFocus } from "../useDialogFocus";
import { migrateQuestion } from "./limits";

export interface PendingQuestion {
  from: string;
  to: string;
}

// ask() resolves true for OK and false for Cancel. A question still open when the dialog goes
// away counts as Cancel, so the folder change that asked it still finishes its switch.
export function useFolderQuestion() {
  const [question, setQuestion] = useState<PendingQuestion | null>(null);
  const resolveRef = useRef<((ok: boolean) => void) | null>(null);

  const answer = useCallback((ok: boolean) => {
    const resolve = resolveRef.current;
    resolveRef.current = null;
    setQuestion(null);
    resolve?.(ok);
  }, []);

  const ask = useCallback((from: string, to: string) => {
    resolveRef.current?.(false);
    return new Promise<boolean>((resolve) => {
      resolveRef.current = resolve;
      setQuestion({ from, to });
    });
  }, []);

  useEffect(() => () => resolveRef.current?.(false), []);

  return { question, ask, answer };
}

export function FolderQuestion({ question, onAnswer }: { question: PendingQuestion; onAnswer: (ok: boolean) => void }) {
  const box = useRef<HTMLDivElement>(null);
  // Answered by a button, Enter or Escape, the question gives the keyboard back to "Обзор…".
  useReturnFocus();
  // Modal: Tab and Shift+Tab go round its two buttons, from wherever the keyboard was.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Shift+Tab may come as another key name (the X keyboard's left tab); its key is the same.
      if ((event.key !== "Tab" && event.code !== "Tab") || !box.current) return;
      const buttons = [...box.current.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
      if (buttons.length === 0) return;
      const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next = at < 0 ? 0 : (at + (event.shiftKey ? buttons.length - 1 : 1)) % buttons.length;
      event.preventDefault();
      buttons[next].focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <div className="st-question-veil">
      <div ref={box} className="st-question" role="alertdialog" aria-modal="true" aria-labelledby="st-question-text">
        <p id="st-question-text" className="st-question-text">
          {migrateQuestion(question.from, question.to)}
        </p>
        <div className="st-actions st-question-actions">
          <button type="button" className="st-btn primary" autoFocus onClick={() => onAnswer(true)}>
            ОК
          </button>
          <button type="button" className="st-btn" onClick={() => onAnswer(false)}>
            Отмена
          </button>
        </div>
      </div>
    </div>
  );
}
