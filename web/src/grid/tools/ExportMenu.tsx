// The toolbar's "Export" button and its menu of file formats; the owner asks for the path and exports.
// Invariant: the menu only reports the chosen format; the closer on the document exists only while open.
import { Download } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useDropdownPlace } from './dropdownPlace';
import { exportFormats, type ExportFormat } from './exportFormats';
import './gridTools.css';

export interface ExportMenuProps {
  onExport: (format: ExportFormat) => void;
  /** The whole result's row count, when the rows on screen are only part of it. */
  allRows?: number | null;
  /** The class of the toolbar the button sits in. */
  buttonClass?: string;
}

export function ExportMenu({ onExport, allRows, buttonClass = 'toolbar-button' }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const place = useDropdownPlace(button, open);

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: MouseEvent) => {
      if (!holder.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open]);

  return (
    <div className="grid-tool-holder" ref={holder}>
      <button
        ref={button}
        type="button"
        className={buttonClass}
        title="Export Data"
        aria-label="Export"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Download size={14} aria-hidden="true" />
        <span className="grid-toolbar-label">Export</span>
      </button>
      {open && place && (
        <div className="export-menu" role="menu" aria-label="Export" style={place}>
          {allRows != null && <div className="export-menu-note">{`Export all ${allRows.toLocaleString()} rows`}</div>}
          {exportFormats.map(({ format, label }) => (
            <button
              key={format}
              type="button"
              role="menuitem"
              className="export-menu-item"
              onClick={() => {
                setOpen(false);
                onExport(format);
              }}
            >
              {`Export as ${label}`}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
