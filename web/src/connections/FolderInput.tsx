// The connection dialog's folder field: a text input offering the folder names already in use.
// Invariant: choosing a name with the mouse never takes the focus from the input, and Escape closes
// only an open, non-empty list (it then goes no further, so the dialog stays open).
import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { Folder } from 'lucide-react';
import { connectionStore } from '../lib/connectionStore';
import { getZoomFactor, layoutPixelsPerRectPixel } from '../lib/zoom';
import { cutFolderName, folderListPlacement, folderSuggestions, knownFolders, maxFolderLength, readStoredFolders } from './connectionForm';
import type { FieldInputProps } from './connectionFields';

export interface FolderInputProps extends Partial<FieldInputProps> {
  value: string | null;
  onChange(group: string | null): void;
}

type Placement = ReturnType<typeof folderListPlacement>;

export function FolderInput({ value, onChange, ...inputProps }: FolderInputProps) {
  const connections = connectionStore((state) => state.connections);
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const wrapperRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const text = value ?? '';
  // The explorer's stored folders are read again each time the list opens.
  const folders = useMemo(() => (open ? knownFolders(connections, readStoredFolders()) : []), [open, connections]);
  const offered = folderSuggestions(folders, text);
  const showing = open && offered.length > 0;

  useLayoutEffect(() => {
    if (!showing) return undefined;
    const place = () => {
      const input = inputRef.current;
      if (!input) return;
      const scale = layoutPixelsPerRectPixel();
      const rect = input.getBoundingClientRect();
      const zoom = getZoomFactor();
      setPlacement(
        folderListPlacement(
          { top: rect.top * scale, bottom: rect.bottom * scale, left: rect.left * scale, width: rect.width * scale },
          window.innerWidth / zoom,
          window.innerHeight / zoom,
        ),
      );
    };
    place();
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!wrapperRef.current?.contains(target) && !listRef.current?.contains(target)) setOpen(false);
    };
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    document.addEventListener('mousedown', onPointerDown);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      document.removeEventListener('mousedown', onPointerDown);
      setPlacement(null);
    };
  }, [showing]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Escape' || !showing) return;
    event.preventDefault();
    event.stopPropagation();
    setOpen(false);
  };
  const type = (typed: string) => {
    const cut = cutFolderName(typed);
    onChange(cut === '' ? null : cut);
    setOpen(true);
  };

  return (
    <div className="group-input-wrapper" ref={wrapperRef}>
      <input
        {...inputProps}
        ref={inputRef}
        type="text"
        autoComplete="off"
        maxLength={maxFolderLength}
        placeholder="e.g. Production, Development"
        value={text}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onChange={(event) => type(event.target.value)}
        onKeyDown={onKeyDown}
      />
      {showing &&
        placement &&
        createPortal(
          <ul ref={listRef} className="group-suggestions" role="listbox" aria-label="Folders" data-modal-popover style={{ position: 'fixed', ...placement }}>
            {offered.map((name) => (
              <li
                key={name}
                className="group-suggestion-item"
                role="option"
                aria-selected={name === text}
                onMouseDown={(event) => {
                  // The input keeps the focus, so the dialog's focus stays where the user typed.
                  event.preventDefault();
                  onChange(name);
                  setOpen(false);
                }}
              >
                <Folder size={14} aria-hidden="true" />
                <span className="group-suggestion-text">{name}</span>
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </div>
  );
}
