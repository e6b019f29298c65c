// A work of the catalogue: its miniature launcher over the optional preview picture, its texts
// and a foot of actions. The browse tab marks the installed work; the own-works tab does not.
import { motion } from "framer-motion";
import { Download, Heart, Trash } from "lucide-react";
import type { ReactNode } from "react";
import type { WorkshopItem } from "../../types";
import { CardMini } from "./MiniLauncher";

function CardBody({ work, installed, info, foot }: { work: WorkshopItem; installed: boolean; info: ReactNode; foot: ReactNode }) {
  return (
    <>
      <div className="ws-item-preview" style={{ background: work.theme.bg }}>
        {work.preview ? <img className="ws-item-bg" src={work.preview} alt="" draggable={false} /> : null}
        <CardMini
          theme={work.theme}
          title={work.title}
          author={work.author}
          downloads={work.downloads}
          likes={work.likes}
        />
        {installed ? <span className="ws-item-badge">Установлена</span> : null}
      </div>
      <div className="ws-item-info">
        <b>{work.title}</b>
        <div className="ws-item-author">{work.author}</div>
        <p>{info}</p>
      </div>
      <div className="ws-item-foot">{foot}</div>
    </>
  );
}

export function BrowseCard({
  work,
  index,
  onLike,
  onInstall,
}: {
  work: WorkshopItem;
  index: number;
  onLike: () => void;
  onInstall: () => void;
}) {
  const installed = work.installed;
  return (
    <motion.article
      className={installed ? "ws-item installed" : "ws-item"}
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ delay: 0.04 * index }}
    >
      <CardBody
        work={work}
        installed={installed}
        info={work.description}
        foot={
          <>
            <button
              type="button"
              className={work.liked ? "ws-like liked" : "ws-like"}
              aria-pressed={work.liked}
              onClick={onLike}
            >
              <Heart size={13} fill={work.liked ? "currentColor" : "none"} />
              {" " + work.likes}
            </button>
            {/* An installed work can be installed again. */}
            <button type="button" className={installed ? "ws-install installed" : "ws-install"} onClick={onInstall}>
              {installed ? (
                "Выбрано"
              ) : (
                <>
                  <Download size={13} />
                  Установить
                </>
              )}
            </button>
          </>
        }
      />
    </motion.article>
  );
}

export function OwnCard({ work, onRemove }: { work: WorkshopItem; onRemove: () => void }) {
  return (
    <article className="ws-item">
      <CardBody
        work={work}
        installed={false}
        info={"Загрузок: " + work.downloads + " · Лайков: " + work.likes}
        foot={
          <button type="button" className="ws-uninstall" onClick={onRemove}>
            <Trash size={13} />
            Удалить
          </button>
        }
      />
    </article>
  );
}
