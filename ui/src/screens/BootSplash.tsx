// The window below the title bar until the store and the session are known: the brand and a running
// bar. A boot that failed shows its error in place of the bar; that screen is the page's main
// content, headed by the brand. With `cover` it lies over whatever is drawn under it (the first
// screen, until its picture is ready), leaving the title bar free.
export function BootSplash({ error = null, cover = false }: { error?: string | null; cover?: boolean }) {
  const brand = (
    <>
      VELMORAN <span>LAUNCHER</span>
    </>
  );
  if (error !== null) {
    return (
      <main className={cover ? "boot boot-cover" : "boot"}>
        <h1 className="boot-brand">{brand}</h1>
        <div className="boot-error" role="alert">
          {error}
        </div>
      </main>
    );
  }
  return (
    <div className={cover ? "boot boot-cover" : "boot"} role="status" aria-busy>
      <div className="boot-brand">{brand}</div>
      <div className="boot-bar">
        <span className="boot-runner" />
      </div>
    </div>
  );
}
