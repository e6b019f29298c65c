// The offer of a newer launcher near the top of the window, above the screens and under an open
// dialog.
export interface UpdateOffer {
  version: string;
  notes: string;
}

export interface UpdateBannerProps {
  offer: UpdateOffer;
  installing: boolean;
  onInstall: () => void;
  onDismiss: () => void;
}

export function UpdateBanner({ offer, installing, onInstall, onDismiss }: UpdateBannerProps) {
  return (
    <div className="update-banner" role="status">
      <span className="update-banner-text">
        Доступна версия {offer.version}
        {offer.notes ? ` — ${offer.notes}` : ""}
      </span>
      {/* While the install runs the button only says it is unavailable: a disabled button would
          drop the keyboard, and a refusal would leave it nowhere. */}
      <button
        type="button"
        className="mini-btn primary"
        aria-disabled={installing || undefined}
        onClick={installing ? undefined : onInstall}
      >
        {installing ? "Обновляю…" : "Обновить"}
      </button>
      <button type="button" className="mini-btn" onClick={onDismiss}>
        ✕
      </button>
    </div>
  );
}
