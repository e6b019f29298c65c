import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { boot, type BootEntry, type BootEvent } from "./boot";
import "./styles/base.css";
import "./styles/dialogs.css";
import "./style.css";

function preview(value: unknown): string {
  const text = JSON.stringify(value) ?? "undefined";
  return text.length > 160 ? text.slice(0, 160) + "…" : text;
}

// A start page that shows what the native side answered; the real screens replace it.
function BootPage() {
  const [entries, setEntries] = useState<BootEntry[]>([]);
  const [events, setEvents] = useState<BootEvent[]>([]);

  useEffect(() => {
    void boot({
      entry: (e) =>
        setEntries((list) => {
          const i = list.findIndex((x) => x.cmd === e.cmd);
          return i < 0 ? [...list, e] : list.map((x, j) => (j === i ? e : x));
        }),
      event: (e) => setEvents((list) => [...list, e]),
    });
  }, []);

  return (
    <main className="boot">
      <header className="boot-bar">
        <span className="boot-title">Velmoran Launcher</span>
      </header>
      <ol className="boot-list">
        {entries.map((e) => (
          <li key={e.cmd} data-cmd={e.cmd} data-state={e.state} className={e.state}>
            <span className="boot-cmd">{e.cmd}</span>
            <span className="boot-reply">{e.state === "error" ? e.error : e.state === "ok" ? preview(e.reply) : "…"}</span>
          </li>
        ))}
      </ol>
      <ol className="boot-events" id="events">
        {events.map((e, i) => (
          <li key={i} data-event={e.event}>
            {e.event} {preview(e.payload)}
          </li>
        ))}
      </ol>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BootPage />
  </StrictMode>,
);
