// The database-kind picker of the connection dialog: a trigger with the kind's label and a menu of the
// eight kinds.
// Invariant: Escape inside the open menu closes only the menu (the dialog around it stays open) and
// hands the focus back to the trigger.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronDown } from 'lucide-react';
import type { DbType } from '../lib/records';
import { moveMenuFocus } from '../components/menuFocus';
import { dbKind, dbKinds } from './connectionForm';

export interface DbTypeDropdownProps {
  value: DbType;
  /** Called for every choice, the current kind included (choosing it again restores its defaults). */
  onChange(kind: DbType): void;
  id?: string;
  'aria-describedby'?: string;
}

export function DbTypeDropdown({ value, onChange, id, 'aria-describedby': describedBy }: DbTypeDropdownProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return undefined;
    menuRef.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
    const onPointerDown = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open]);

  const closeToTrigger = () => {
    setOpen(false);
    triggerRef.current?.focus();
  };
  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeToTrigger();
    } else if (event.key === 'Tab') {
      setOpen(false);
    } else if (menuRef.current) {
      moveMenuFocus(event, menuRef.current);
    }
  };

  return (
    <div className="db-dropdown" ref={rootRef}>
      <button
        ref={triggerRef}
        id={id}
        type="button"
        className="db-dropdown-trigger"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-describedby={describedBy}
        onClick={() => setOpen(!open)}
      >
        <span className="db-dropdown-value">{dbKind(value).label}</span>
        <ChevronDown className="db-dropdown-chevron" size={14} aria-hidden="true" />
      </button>
      {open && (
        <div className="db-dropdown-menu" role="menu" aria-label="Database type" ref={menuRef} onKeyDown={onMenuKeyDown}>
          {dbKinds.map((kind) => (
            <button
              key={kind.value}
              type="button"
              role="menuitemradio"
              className="db-dropdown-item"
              aria-checked={kind.value === value}
              aria-current={kind.value === value ? 'true' : undefined}
              data-db-type={kind.value}
              onClick={() => {
                onChange(kind.value);
                closeToTrigger();
              }}
            >
              <span className="db-dropdown-item-label">{kind.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
