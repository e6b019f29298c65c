// The theme workshop: browse the local catalogue, like and install works, see one's own works,
// and edit, apply, publish and export a theme. Applying and resetting change the page's copy of
// the settings through onApply/onReset after the native side has stored the same change.
import { Download, Heart, Search, WandSparkles, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { api } from "../api";
import type { BackgroundEntry, UserTheme, WorkshopItem } from "../types";
import { rejectionText } from "./settings/rejection";
import { ALL, WORKSHOP_CATEGORIES, editorStart, publishItem, shownWorks, withCategory } from "./workshop/catalogue";
import { ModalFrame } from "./workshop/ModalFrame";
import { useBackgroundPictures } from "./workshop/pictures";
import { ThemeEditor } from "./workshop/ThemeEditor";
import { BrowseCard, OwnCard } from "./workshop/WorkCard";
import "./workshop/workshop.css";

export interface WorkshopModalProps {
  userTheme: UserTheme | null;
  nick: string;
  // Grows each time the launcher says the background list changed: the list is read again.
  listChanges?: number;
  onApply: (theme: UserTheme) => void; // in the page only
  onReset: () => void; // in the page only
  onClose: () => void;
}

type Tab = "browse" | "mine" | "editor";

const TABS: ReadonlyArray<{ id: Tab; icon: LucideIcon; label: string }> = [
  { id: "browse", icon: Download, label: "Обзор" },
  { id: "mine", icon: Heart, label: "Мои работы" },
  { id: "editor", icon: WandSparkles, label: "Создать" },
];

// A rejected call leaves the dialog as it was: no status, no apply or reset in the page.
const quietly = (run: () => Promise<void>) => () => void run().catch(() => undefined);

export function WorkshopModal({ userTheme, nick, listChanges = 0, onApply, onReset, onClose }: WorkshopModalProps) {
  const [tab, setTab] = useState<Tab>("browse");
  const [works, setWorks] = useState<WorkshopItem[]>([]);
  const [backgrounds, setBackgrounds] = useState<BackgroundEntry[]>([]);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<string>(ALL);
  const [start] = useState(() => editorStart(userTheme, nick));
  const [editorTheme, setEditorTheme] = useState<UserTheme>(start.theme);
  const [editorCategory, setEditorCategory] = useState(start.category);
  const [status, setStatus] = useState<string | null>(null);
  const pictures = useBackgroundPictures(backgrounds);

  useEffect(() => {
    api.workshop.list().then(setWorks, () => undefined);
  }, []);
  useEffect(() => {
    api.backgrounds.list().then(setBackgrounds, () => undefined);
  }, [listChanges]);

  const like = (work: WorkshopItem) =>
    quietly(async () => {
      setWorks(await api.workshop.like(work.id));
    });

  const install = (work: WorkshopItem) =>
    quietly(async () => {
      const result = await api.workshop.install(work.id);
      onApply(result.theme);
      setStatus("«" + work.title + "» установлена");
      setWorks(await api.workshop.list());
    });

  const remove = (work: WorkshopItem) =>
    quietly(async () => {
      await api.workshop.uninstall(work.id);
      onReset();
      setWorks(await api.workshop.list());
    });

  const addBackground = quietly(async () => {
    // A file the launcher refuses (a picture too large for the page) says why in the status line.
    const entry = await api.backgrounds.add().catch((reason: unknown) => {
      setStatus(rejectionText(reason));
      return null;
    });
    if (!entry) return;
    try {
      setBackgrounds(await api.backgrounds.list());
    } finally {
      setEditorTheme((t) => ({ ...t, bgId: entry.id }));
    }
  });

  const apply = quietly(async () => {
    const theme = withCategory(editorTheme, editorCategory);
    await api.theme.set(theme);
    onApply(theme);
    setStatus("Тема применена локально");
  });

  const publish = quietly(async () => {
    const stored = await api.workshop.publish(publishItem(editorTheme, editorCategory, nick));
    setWorks(await api.workshop.list());
    setStatus("«" + stored.title + "» опубликована");
    setTab("mine");
  });

  const exportTheme = () => {
    api.theme.export().catch((reason: unknown) => setStatus(rejectionText(reason)));
  };

  const reset = quietly(async () => {
    await api.theme.reset();
    onReset();
    setStatus("Сброшено");
  });

  const shown = shownWorks(works, search, filter);
  const own = works.filter((w) => w.author === nick);
  const statusLine = status ? <div className="ws-status">{status}</div> : null;

  return (
    <ModalFrame title="Workshop — стилистики лаунчера" size="xwide" onClose={onClose}>
      <div className="ws-tabs">
        {TABS.map(({ id, icon: Icon, label }) => (
          <button
            key={id}
            type="button"
            aria-pressed={tab === id}
            className={tab === id ? "ws-tab active" : "ws-tab"}
            onClick={() => setTab(id)}
          >
            <Icon size={13} />
            {label}
          </button>
        ))}
        {tab !== "editor" ? (
          <label className="ws-search">
            <Search size={13} />
            <input
              type="search"
              placeholder="Поиск…"
              aria-label="Поиск"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </label>
        ) : null}
      </div>

      {tab === "browse" ? (
        <>
          <div className="ws-cats">
            {WORKSHOP_CATEGORIES.map((c) => (
              <button
                key={c}
                type="button"
                className={filter === c ? "ws-cat active" : "ws-cat"}
                aria-pressed={filter === c}
                onClick={() => setFilter(c)}
              >
                {c}
              </button>
            ))}
            <span className="ws-count">{shown.length + " работ"}</span>
          </div>
          <div className="ws-gallery">
            {shown.length === 0 ? <div className="ws-empty">Ничего не найдено</div> : null}
            {shown.map((work, i) => (
              <BrowseCard
                key={work.id + "\u0000" + i}
                work={work}
                index={i}
                onLike={like(work)}
                onInstall={install(work)}
              />
            ))}
          </div>
          {statusLine}
        </>
      ) : null}

      {tab === "mine" ? (
        <>
          <div className="ws-gallery">
            {own.length === 0 ? (
              <div className="ws-empty">Пока нет работ. Создай тему во вкладке «Создать» и опубликуй!</div>
            ) : null}
            {own.map((work, i) => (
              <OwnCard key={work.id + "\u0000" + i} work={work} onRemove={remove(work)} />
            ))}
          </div>
          {statusLine}
        </>
      ) : null}

      {tab === "editor" ? (
        <ThemeEditor
          theme={editorTheme}
          category={editorCategory}
          nick={nick}
          backgrounds={backgrounds}
          pictures={pictures}
          status={status}
          onTheme={(change) => setEditorTheme((t) => ({ ...t, ...change }))}
          onCategory={setEditorCategory}
          onAddBackground={addBackground}
          onApply={apply}
          onPublish={publish}
          onExport={exportTheme}
          onReset={reset}
        />
      ) : null}
    </ModalFrame>
  );
}
