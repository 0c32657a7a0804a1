// The toolbar's auto-refresh button and its drop-down of intervals, the current one marked.
// Invariant: the document-level closer exists only while the menu is open.
import { Check, Timer } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { refreshChoices, refreshLabel } from './refreshInterval';

interface RefreshIntervalMenuProps {
  seconds: number;
  onChange: (seconds: number) => void;
}

export function RefreshIntervalMenu({ seconds, onChange }: RefreshIntervalMenuProps) {
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: MouseEvent) => {
      if (!holder.current?.contains(event.target as Node)) setOpen(false);
    };
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    document.addEventListener('keydown', closeOnEscape);
    return () => {
      document.removeEventListener('mousedown', closeOutside);
      document.removeEventListener('keydown', closeOnEscape);
    };
  }, [open]);

  const label = refreshLabel(seconds);
  return (
    <div className="grid-refresh-interval" ref={holder}>
      <button
        type="button"
        className={`toolbar-button${seconds > 0 ? ' active-filter' : ''}`}
        title="Auto-refresh interval"
        aria-label={`Auto-refresh interval: ${label}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Timer size={14} />
        <span className="grid-toolbar-label">{label}</span>
      </button>
      {open && (
        <div className="grid-refresh-menu" role="menu" aria-label="Auto-refresh interval">
          {refreshChoices.map((choice) => (
            <button
              key={choice}
              type="button"
              role="menuitemradio"
              aria-checked={choice === seconds}
              className={choice === seconds ? 'current' : undefined}
              onClick={() => {
                setOpen(false);
                onChange(choice);
              }}
            >
              <span className="grid-refresh-mark">{choice === seconds && <Check size={13} />}</span>
              {refreshLabel(choice)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
