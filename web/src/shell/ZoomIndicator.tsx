// The zoom percentage in the status bar, shown for a moment after each change; a click resets it.
// Invariant: it holds no state; the root decides when it shows and what the reset does.

export function ZoomIndicator({ zoom, onReset }: { zoom: number; onReset: () => void }) {
  return (
    <button type="button" className="zoom-indicator" title="Reset Zoom (Ctrl+0)" aria-label={`Zoom ${zoom}%. Reset zoom`} onClick={onReset}>
      {zoom}%
    </button>
  );
}
