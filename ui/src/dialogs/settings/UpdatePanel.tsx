// Check for a launcher update and install it. A successful install ends the launcher, so the
// panel never leaves "installing" on that road.
import { CircleArrowDown, CircleCheck, LoaderCircle } from "lucide-react";
import { Fragment, useLayoutEffect, useRef, useState } from "react";
import { api } from "../../api";
import type { UpdateInfo } from "../../types";
import { rejectionText } from "./rejection";

type PanelState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "uptodate" }
  | { kind: "available"; info: UpdateInfo | null }
  | { kind: "installing" }
  | { kind: "error"; text: string };

export function UpdatePanel() {
  const [state, setState] = useState<PanelState>({ kind: "idle" });
  // Each state's control or status line. The button that was pressed goes away with its state, and
  // the keyboard would fall to the page's body: it moves on to what the new state shows instead.
  const place = useRef<HTMLElement | null>(null);
  const followed = useRef(false);
  useLayoutEffect(() => {
    if (!followed.current) return;
    const now = document.activeElement;
    if (now === null || now === document.body) place.current?.focus({ preventScroll: true });
  }, [state.kind]);

  const check = () => {
    followed.current = true;
    setState({ kind: "checking" });
    api.app.updateCheck().then(
      (reply) =>
        setState(reply.available ? { kind: "available", info: reply.info ?? null } : { kind: "uptodate" }),
      (reason: unknown) => setState({ kind: "error", text: rejectionText(reason) }),
    );
  };

  const install = () => {
    followed.current = true;
    setState({ kind: "installing" });
    api.app.updateInstall().catch((reason: unknown) => setState({ kind: "error", text: rejectionText(reason) }));
  };

  const placeRef = (el: HTMLElement | null) => void (place.current = el);

  // A new element per state: a status line that had the keyboard is never reused for the next one.
  return <Fragment key={state.kind}>{shown(state, placeRef, check, install)}</Fragment>;
}

function shown(state: PanelState, placeRef: (el: HTMLElement | null) => void, check: () => void, install: () => void) {
  switch (state.kind) {
    case "idle":
      return (
        <button ref={placeRef} type="button" className="st-btn primary" onClick={check}>
          Проверить обновления
        </button>
      );
    case "checking":
      return (
        <div ref={placeRef} className="update-status" tabIndex={-1}>
          <LoaderCircle size={14} className="spin" />
          Проверяю…
        </div>
      );
    case "uptodate":
      return (
        <div ref={placeRef} className="update-status ok" tabIndex={-1}>
          <CircleCheck size={14} />
          У вас последняя версия
        </div>
      );
    case "available":
      if (!state.info) return null;
      return (
        <div className="update-available">
          <div className="update-status">
            <CircleArrowDown size={14} />
            Доступна версия {state.info.version}
          </div>
          {state.info.notes ? <p className="st-hint">{state.info.notes}</p> : null}
          <div>
            <button ref={placeRef} type="button" className="st-btn primary" onClick={install}>
              Обновить
            </button>
          </div>
        </div>
      );
    case "installing":
      return (
        <div ref={placeRef} className="update-status" tabIndex={-1}>
          <LoaderCircle size={14} className="spin" />
          Устанавливаю…
        </div>
      );
    case "error":
      return (
        <div ref={placeRef} className="update-status err" tabIndex={-1}>
          {state.text}
        </div>
      );
  }
}
