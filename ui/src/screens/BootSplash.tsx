// The whole window until the store and the session are known: the brand and a running bar. A boot
// that failed shows its error in place of the bar (App puts the title bar above it then). With
// `cover` it lies over the first screen, which is drawn under it until its picture is ready.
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
