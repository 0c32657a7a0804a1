// The search field that filters a list by name, with its clear button while text is present, and its
// form for a table's columns.
import { Search, X } from 'lucide-react';
import type { Ref } from 'react';
import './FilterField.css';

export interface FilterFieldProps {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  label: string;
  /** The clear button's label; without one the field has no clear button. */
  clearLabel?: string;
  type?: 'text' | 'search';
  className?: string;
  inputRef?: Ref<HTMLInputElement>;
}

export function FilterField({ value, onChange, placeholder, label, clearLabel, type = 'text', className, inputRef }: FilterFieldProps) {
  return (
    <div className={className ? `tv-filter ${className}` : 'tv-filter'}>
      <Search size={14} aria-hidden="true" />
      <input ref={inputRef} type={type} value={value} placeholder={placeholder} aria-label={label} onChange={(event) => onChange(event.target.value)} />
      {clearLabel !== undefined && value !== '' && (
        <button type="button" className="btn-icon tv-filter-clear" aria-label={clearLabel} onClick={() => onChange('')}>
          <X size={14} />
        </button>
      )}
    </div>
  );
}

export function ColumnFilterField({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  return <FilterField value={value} onChange={onChange} placeholder="Search columns..." label="Filter columns by name" clearLabel="Clear column filter" />;
}

/** Whether a column's name holds the trimmed filter, without regard to case. */
export function matchesColumnFilter(name: string, filter: string): boolean {
  return name.toLowerCase().includes(filter.trim().toLowerCase());
}
