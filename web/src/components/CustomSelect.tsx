// The drop-down list used instead of the native select: optional search box, optional rendering into
// the document body with fixed placement that opens upward near the window's bottom edge.
// Invariant: Escape inside the control closes only the drop-down and never reaches an enclosing dialog.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { ChevronDown } from 'lucide-react';
import { getZoomFactor, layoutPixelsPerRectPixel } from '../lib/zoom';
import './CustomSelect.css';

export interface SelectOption {
  value: string;
  label: string;
}

export interface CustomSelectProps {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  className?: string;
  searchable?: boolean;
  placeholder?: string;
  portal?: boolean;
  id?: string;
  ariaLabel?: string;
  ariaLabelledBy?: string;
}

const gap = 3;
const listHeight = 240;

/** Where a body-rendered drop-down goes for a trigger at `rect` (layout pixels) in a window `viewportHeight` high. */
export function dropdownPlacement(rect: { top: number; bottom: number; left: number; width: number }, viewportHeight: number): CSSProperties {
  const below = viewportHeight - rect.bottom - gap;
  const above = rect.top - gap;
  const upward = below < listHeight && above > below;
  return upward
    ? { position: 'fixed', top: 'auto', bottom: viewportHeight - rect.top + gap, left: rect.left, width: rect.width }
    : { position: 'fixed', top: rect.bottom + gap, bottom: 'auto', left: rect.left, width: rect.width };
}

export function CustomSelect(props: CustomSelectProps) {
  const { value, options, onChange, className, searchable = false, placeholder, portal = false, id } = props;
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [placement, setPlacement] = useState<CSSProperties>({});
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const dropdownRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  const selected = options.find((option) => option.value === value);
  const query = search.toLowerCase();
  const visible = searchable && query ? options.filter((option) => option.label.toLowerCase().includes(query)) : options;

  const place = useCallback(() => {
    const trigger = triggerRef.current;
    if (!trigger) return;
    const scale = layoutPixelsPerRectPixel();
    const rect = trigger.getBoundingClientRect();
    setPlacement(
      dropdownPlacement(
        { top: rect.top * scale, bottom: rect.bottom * scale, left: rect.left * scale, width: rect.width * scale },
        window.innerHeight / getZoomFactor(),
      ),
    );
  }, []);

  useLayoutEffect(() => {
    if (!open || !portal) return undefined;
    place();
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [open, portal, place]);

  useEffect(() => {
    if (!open) return undefined;
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (rootRef.current?.contains(target) || dropdownRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open]);

  useEffect(() => {
    if (!open || !searchable) return undefined;
    const timer = window.setTimeout(() => searchRef.current?.focus(), 0);
    return () => window.clearTimeout(timer);
  }, [open, searchable]);

  const toggle = () => {
    if (!open) setSearch('');
    setOpen(!open);
  };
  // Closing by a choice or by Escape keeps the focus on the control; left on the removed search
  // box it would fall to the page body, outside any dialog around the select.
  const closeToTrigger = () => {
    setOpen(false);
    triggerRef.current?.focus();
  };
  const choose = (option: SelectOption) => {
    onChange(option.value);
    closeToTrigger();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      closeToTrigger();
    }
  };
  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (visible.length === 1) choose(visible[0]);
    }
  };

  const dropdown = open && (
    <div ref={dropdownRef} className={portal ? 'cs-dropdown cs-dropdown--portal' : 'cs-dropdown'} style={portal ? placement : undefined} onKeyDown={onKeyDown}>
      {searchable && (
        <input
          ref={searchRef}
          className="cs-search"
          type="text"
          placeholder="Search..."
          aria-label="Search options"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          onKeyDown={onSearchKeyDown}
        />
      )}
      <div className="cs-options" role="listbox">
        {visible.length === 0 ? (
          <div className="cs-no-results">No matches</div>
        ) : (
          visible.map((option) => (
            <div
              key={option.value}
              className={option.value === value ? 'cs-option cs-option-selected' : 'cs-option'}
              role="option"
              aria-selected={option.value === value}
              onClick={() => choose(option)}
            >
              {option.label}
            </div>
          ))
        )}
      </div>
    </div>
  );

  return (
    <div ref={rootRef} className={className ? `custom-select ${className}` : 'custom-select'} onKeyDown={onKeyDown}>
      <button
        ref={triggerRef}
        id={id}
        type="button"
        className="cs-trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={props.ariaLabel}
        aria-labelledby={props.ariaLabelledBy}
        onClick={toggle}
      >
        {selected ? (
          <span className="cs-value">{selected.label}</span>
        ) : placeholder !== undefined ? (
          <span className="cs-placeholder">{placeholder}</span>
        ) : (
          <span className="cs-value">{value}</span>
        )}
        <ChevronDown size={10} aria-hidden="true" />
      </button>
      {portal ? dropdown && createPortal(dropdown, document.body) : dropdown}
    </div>
  );
}
