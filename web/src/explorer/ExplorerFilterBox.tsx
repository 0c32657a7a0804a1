// The explorer's filter row: the text box and the drop-down of object-type switches, applied to the
// tree store as its filter. Invariant: a changed text waits for the next keystroke (one pending
// application at most), while a cleared text or a changed switch applies at once.
import { useEffect, useRef, useState } from 'react';
import { Eye, Funnel, Search, Table2, Zap, type LucideIcon } from 'lucide-react';
import { filterApplyDelay, filterFromInput, type ExplorerTreeStore, type TypeSwitches } from './explorerTreeStore';

const typeSwitches: { key: keyof TypeSwitches; label: string; icon: LucideIcon }[] = [
  { key: 'tables', label: 'Tables', icon: Table2 },
  { key: 'views', label: 'Views', icon: Eye },
  { key: 'functions', label: 'Functions', icon: Zap },
];

const allOn: TypeSwitches = { tables: true, views: true, functions: true };

export function ExplorerFilterBox({ store }: { store: ExplorerTreeStore }) {
  const [text, setText] = useState('');
  const [switches, setSwitches] = useState<TypeSwitches>(allOn);
  const [menuOpen, setMenuOpen] = useState(false);
  const pending = useRef<ReturnType<typeof setTimeout>>();
  const wrapperRef = useRef<HTMLDivElement>(null);

  const apply = (nextText: string, nextSwitches: TypeSwitches) => {
    clearTimeout(pending.current);
    const filter = filterFromInput(nextText, nextSwitches);
    const delay = filterApplyDelay(filter, store.getState().filter);
    const set = () => {
      if (store.getState().filter !== filter) store.setState({ filter });
    };
    if (delay === 0) set();
    else pending.current = setTimeout(set, delay);
  };

  useEffect(() => () => clearTimeout(pending.current), []);

  useEffect(() => {
    if (!menuOpen) return undefined;
    const onPointerDown = (event: MouseEvent) => {
      if (!wrapperRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMenuOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [menuOpen]);

  const someOff = !switches.tables || !switches.views || !switches.functions;

  return (
    <div className="tree-search">
      <Search size={14} aria-hidden="true" />
      <input
        type="text"
        placeholder="Filter objects..."
        aria-label="Filter objects"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          apply(event.target.value, switches);
        }}
      />
      <div className="tree-type-filter-wrapper" ref={wrapperRef}>
        <button
          type="button"
          className={someOff ? 'tree-filter-btn tree-filter-active' : 'tree-filter-btn'}
          title="Filter by type"
          aria-label="Filter by type"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
        >
          <Funnel size={14} aria-hidden="true" />
        </button>
        {menuOpen && (
          <div className="tree-type-filter-dropdown" role="group" aria-label="Object types">
            {typeSwitches.map(({ key, label, icon: Icon }) => (
              <label key={key} className="tree-type-filter-item">
                <input
                  type="checkbox"
                  checked={switches[key]}
                  onChange={(event) => {
                    const next = { ...switches, [key]: event.target.checked };
                    setSwitches(next);
                    apply(text, next);
                  }}
                />
                <Icon size={14} aria-hidden="true" />
                <span>{label}</span>
              </label>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
