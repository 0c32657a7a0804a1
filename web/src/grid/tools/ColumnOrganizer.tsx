// The data grid's "Columns" button and drop-down: hide, show and reorder the table's non-key columns.
// Invariant: primary-key rows are listed first, locked and never draggable; every change goes out
// through `onChange` (the grid stores it), and column names are drawn as text only.
import { Columns3, Eye, EyeOff, GripVertical, Lock, RotateCcw } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import type { ColumnInfo } from '../../lib/records';
import { FilterField } from '../../components/ColumnFilterField';
import { useDropdownPlace } from './dropdownPlace';
import { defaultColumnSettings, movedColumn, organizerOrder, withAllHidden, withColumnHidden, type ColumnSettings } from './columnSettings';
import { autoScrollStep } from './autoScroll';
import './gridTools.css';

export interface ColumnOrganizerProps {
  columns: readonly ColumnInfo[];
  settings: ColumnSettings;
  onChange: (settings: ColumnSettings) => void;
  foreignKeyColumns: ReadonlySet<string>;
}

/** The floating label a drag shows, built off-screen and removed on the next frame. */
function dragImage(event: DragEvent, name: string) {
  const label = document.createElement('div');
  label.className = 'column-drag-image';
  label.textContent = name;
  document.body.appendChild(label);
  event.dataTransfer.setDragImage(label, 10, 10);
  requestAnimationFrame(() => label.remove());
}

export function ColumnOrganizer({ columns, settings, onChange, foreignKeyColumns }: ColumnOrganizerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [dragged, setDragged] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  const dragging = useRef(false);
  const scrollFrame = useRef<number | null>(null);
  const holder = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const place = useDropdownPlace(button, open);

  const close = () => {
    setOpen(false);
    setSearch('');
  };

  useEffect(() => {
    if (!open) return undefined;
    input.current?.focus();
    const closeOutside = (event: MouseEvent) => {
      if (dragging.current || holder.current?.contains(event.target as Node)) return;
      close();
    };
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open, place]);

  const stopScroll = () => {
    if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = null;
  };
  useEffect(() => stopScroll, []);

  const keys = columns.filter((column) => column.is_primary_key).map((column) => column.name);
  const others = organizerOrder(columns, settings);
  const allHidden = others.every((name) => settings.hidden.has(name));
  const hiddenCount = others.filter((name) => settings.hidden.has(name)).length;
  const query = search.trim().toLowerCase();
  const searching = query !== '';
  const matches = (name: string) => name.toLowerCase().includes(query);
  const shownKeys = keys.filter(matches);
  const shownOthers = others.filter(matches);
  const matchCount = shownKeys.length + shownOthers.length;

  const endDrag = () => {
    dragging.current = false;
    setDragged(null);
    setOver(null);
    stopScroll();
  };

  const onListDragOver = (event: DragEvent) => {
    const box = list.current;
    if (!box || !dragging.current) return;
    stopScroll();
    const bounds = box.getBoundingClientRect();
    const step = autoScrollStep(event.clientY, bounds.top, bounds.bottom);
    if (step === 0) return;
    const tick = () => {
      const before = box.scrollTop;
      box.scrollTop += step;
      scrollFrame.current = box.scrollTop === before ? null : requestAnimationFrame(tick);
    };
    scrollFrame.current = requestAnimationFrame(tick);
  };

  const label = hiddenCount > 0 ? `Columns (${others.length - hiddenCount}/${others.length})` : 'Columns';
  return (
    <div className="grid-tool-holder" ref={holder}>
      <button
        ref={button}
        type="button"
        className={`toolbar-button${hiddenCount > 0 ? ' active-filter' : ''}`}
        title="Organize Columns"
        aria-label="Columns"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <Columns3 size={14} aria-hidden="true" />
        <span className="grid-toolbar-label">{label}</span>
      </button>
      {open && place && (
        <div className="column-organizer" style={place} role="dialog" aria-label="Organize columns">
          <div className="column-organizer-header">
            <span className="column-organizer-title">Columns</span>
            <button
              type="button"
              className="column-organizer-action"
              title={allHidden ? 'Show all columns' : 'Hide all except primary key'}
              onClick={() => onChange(allHidden ? defaultColumnSettings : withAllHidden(columns, settings))}
            >
              {allHidden ? 'Show All' : 'Hide All'}
            </button>
            <button
              type="button"
              className="column-organizer-action"
              title="Reset to default"
              aria-label="Reset to default"
              onClick={() => onChange(defaultColumnSettings)}
            >
              <RotateCcw size={13} aria-hidden="true" />
            </button>
          </div>
          <div className="column-organizer-search">
            <FilterField
              inputRef={input}
              value={search}
              onChange={setSearch}
              placeholder="Search columns..."
              label="Search columns"
              clearLabel="Clear search"
              className="column-organizer-field"
            />
            {search !== '' && <span className="column-organizer-count">{`${matchCount} ${matchCount === 1 ? 'match' : 'matches'}`}</span>}
          </div>
          <div className="column-organizer-list" ref={list} onDragOver={onListDragOver} role="list">
            {matchCount === 0 && <div className="column-organizer-empty">No matching columns</div>}
            {shownKeys.map((name) => (
              <div key={`key:${name}`} className="column-organizer-item key" role="listitem" data-column={name}>
                <span className="column-organizer-lock">
                  <Lock size={13} aria-hidden="true" />
                </span>
                <span className="column-organizer-name" title={name}>
                  {name}
                </span>
                <span className="column-organizer-badge">PK</span>
                {foreignKeyColumns.has(name) && <span className="column-organizer-badge">FK</span>}
              </div>
            ))}
            {shownOthers.map((name) => {
              const position = others.indexOf(name);
              const hidden = settings.hidden.has(name);
              const classes = ['column-organizer-item'];
              if (hidden) classes.push('hidden-column');
              if (dragged === position) classes.push('dragging');
              if (over === position && dragged !== position) classes.push('drop-target');
              return (
                <div
                  key={name}
                  className={classes.join(' ')}
                  role="listitem"
                  data-column={name}
                  draggable={!searching}
                  onDragStart={(event) => {
                    dragging.current = true;
                    setDragged(position);
                    event.dataTransfer.setData('text/plain', String(position));
                    event.dataTransfer.effectAllowed = 'move';
                    dragImage(event, name);
                  }}
                  onDragOver={(event) => {
                    if (dragged === null) return;
                    event.preventDefault();
                    event.dataTransfer.dropEffect = 'move';
                    setOver(position);
                  }}
                  onDrop={(event) => {
                    event.preventDefault();
                    if (dragged !== null && dragged !== position) onChange(movedColumn(columns, settings, others[dragged], name));
                    endDrag();
                  }}
                  onDragEnd={endDrag}
                >
                  {!searching && (
                    <span className="column-organizer-grip" aria-hidden="true">
                      <GripVertical size={13} />
                    </span>
                  )}
                  <button
                    type="button"
                    className="column-organizer-eye"
                    title={hidden ? 'Show column' : 'Hide column'}
                    aria-label={`${hidden ? 'Show' : 'Hide'} column ${name}`}
                    onClick={() => onChange(withColumnHidden(settings, name, !hidden))}
                  >
                    {hidden ? <EyeOff size={13} aria-hidden="true" /> : <Eye size={13} aria-hidden="true" />}
                  </button>
                  <span className="column-organizer-name" title={name}>
                    {name}
                  </span>
                  {foreignKeyColumns.has(name) && <span className="column-organizer-badge">FK</span>}
                </div>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
