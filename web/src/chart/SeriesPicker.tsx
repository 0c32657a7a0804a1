// The result chart's "Y / Values" picker: several numeric columns, chosen in the order clicked.
// Invariant: it only reports the new choice; the closer on the document exists only while open.
import { ChevronDown } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import '../components/CustomSelect.css';

export interface SeriesPickerProps {
  options: readonly string[];
  chosen: readonly string[];
  onChange: (chosen: string[]) => void;
}

export function seriesPickerText(chosen: readonly string[]): string {
  if (chosen.length === 0) return '— Auto —';
  if (chosen.length <= 2) return chosen.join(', ');
  return `${chosen.length} selected`;
}

export function SeriesPicker({ options, chosen, onChange }: SeriesPickerProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open]);

  const toggle = (name: string) => onChange(chosen.includes(name) ? chosen.filter((item) => item !== name) : [...chosen, name]);

  return (
    <div className="custom-select cs-wrapper chart-axis-select" ref={root}>
      <button type="button" className="cs-trigger" aria-label="Y / Values" aria-expanded={open} onClick={() => setOpen((shown) => !shown)}>
        <span className="cs-value">{seriesPickerText(chosen)}</span>
        <ChevronDown className="cs-chevron" size={14} aria-hidden="true" />
      </button>
      {open && (
        <div className="cs-dropdown">
          <div className="cs-options" role="listbox" aria-multiselectable="true">
            {options.map((name) => {
              const selected = chosen.includes(name);
              return (
                <div
                  key={name}
                  role="option"
                  aria-selected={selected}
                  className={selected ? 'cs-option cs-option-selected' : 'cs-option'}
                  onClick={() => toggle(name)}
                >
                  <span className="cs-check">{selected ? '✓' : ''}</span>
                  {name}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
