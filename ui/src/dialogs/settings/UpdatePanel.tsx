// Check for a launcher update and install it. A successful install ends the launcher, so the
// panel never leaves "installing" on that road.
import { CircleArrowDown, CircleCheck, LoaderCircle } from "lucide-react";
import { useState } from "react";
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

  const check = () => {
    setState({ kind: "checking" });
    api.app.updateCheck().then(
      (reply) =>
        setState(reply.available ? { kind: "available", info: reply.info ?? null } : { kind: "uptodate" }),
      (reason: unknown) => setState({ kind: "error", text: rejectionText(reason) }),
    );
  };

  const install = () => {
    setState({ kind: "installing" });
    api.app.updateInstall().catch((reason: unknown) => setState({ kind: "error", text: rejectionText(reason) }));
  };

  switch (state.kind) {
    case "idle":
      return (
        <button type="button" className="st-btn primary" onClick={check}>
          Проверить обновления
        </button>
      );
    case "checking":
      return (
        <div className="update-status">
          <LoaderCircle size={14} className="spin" />
          Проверяю…
        </div>
      );
    case "uptodate":
      return (
        <div className="update-status ok">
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
            <button type="button" className="st-btn primary" onClick={install}>
              Обновить
            </button>
          </div>
        </div>
      );
    case "installing":
      return (
        <div className="update-status">
          <LoaderCircle size={14} className="spin" />
          Устанавливаю…
        </div>
      );
    case "error":
      return <div className="update-status err">{state.text}</div>;
  }
}
