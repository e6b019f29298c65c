// The window below the title bar until the store and the session are known: the brand and a running
// bar. A boot that failed shows its error in place of the bar. With `cover` it lies over whatever is
// drawn under it (the first screen, until its picture is ready), leaving the title bar free.
export function BootSplash({ error = null, cover = false }: { error?: string | null; cover?: boolean }) {
  return (
    <div className={cover ? "boot boot-cover" : "boot"} role="status" aria-busy={error === null}>
      <div className="boot-brand">
        VELMORAN <span>LAUNCHER</span>
      </div>
      {error === null ? (
        <div className="boot-bar">
          <span className="boot-runner" />
        </div>
      ) : (
        <div className="boot-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}
