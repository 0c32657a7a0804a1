// One option list of the backup and restore dialog: a button with the current choice and a chevron,
// and while open a list of option buttons just below it, above the rest of the dialog.
// Invariant: whether the list is open is the dialog's (so at most one is open at a time); the list
// closes on a choice, on a press outside the control, on Escape and when focus leaves the control;
// a disabled control never opens, and one disabled while open closes (so the list cannot come back
// when it is enabled again).
import { useEffect, useRef } from 'react';
import { ChevronDown } from 'lucide-react';
import type { SelectOption } from '../components/CustomSelect';

export interface BackupOptionSelectProps {
  value: string;
  options: SelectOption[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onChange: (value: string) => void;
  disabled?: boolean;
  labelledBy?: string;
}

export function BackupOptionSelect({ value, options, open, onOpenChange, onChange, disabled = false, labelledBy }: BackupOptionSelectProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const shown = open && !disabled;
  // A value the list does not hold shows as its first option.
  const current = options.find((option) => option.value === value) ?? options[0];

  useEffect(() => {
    if (open && disabled) onOpenChange(false);
  }, [open, disabled, onOpenChange]);

  useEffect(() => {
    if (!shown) return undefined;
    const onPress = (event: MouseEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) onOpenChange(false);
    };
    // Escape closes the list only: its default action suppressed, the dialog around stays open.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onOpenChange(false);
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [shown, onOpenChange]);

  return (
    <div
      ref={rootRef}
      className={shown ? 'br-select br-select--open' : 'br-select'}
      onBlur={(event) => {
        if (shown && !rootRef.current?.contains(event.relatedTarget as Node | null)) onOpenChange(false);
      }}
    >
      <button
        type="button"
        className="br-select-button"
        aria-haspopup="listbox"
        aria-expanded={shown}
        aria-labelledby={labelledBy}
        disabled={disabled}
        onClick={() => onOpenChange(!shown)}
      >
        <span className="br-select-label">{current?.label}</span>
        <ChevronDown size={14} className="br-select-chevron" aria-hidden="true" />
      </button>
      {shown && (
        <div className="br-select-list" role="listbox" aria-labelledby={labelledBy}>
          {options.map((option) => {
            const selected = option.value === current?.value;
            return (
              <button
                key={option.value}
                type="button"
                role="option"
                aria-selected={selected}
                className={selected ? 'br-select-option br-select-option--selected' : 'br-select-option'}
                onClick={() => {
                  onChange(option.value);
                  onOpenChange(false);
                }}
              >
                {option.label}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
