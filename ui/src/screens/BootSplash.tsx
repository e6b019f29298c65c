// The whole window until the store and the session are known: the brand and a running bar.
export function BootSplash() {
  return (
    <div className="boot" role="status" aria-busy="true">
      <div className="boot-brand">
        VELMORAN <span>LAUNCHER</span>
      </div>
      <div className="boot-bar">
        <span className="boot-runner" />
      </div>
    </div>
  );
}
