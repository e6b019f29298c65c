// The one toast at the bottom of the window. App owns its text and the timer that clears it.
export function Toast({ text }: { text: string }) {
  return (
    <div className="toast" role="alert">
      {text}
    </div>
  );
}
