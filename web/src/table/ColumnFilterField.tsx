// The search field that filters a list of columns by name, with its clear button while text is present.
import { Search, X } from 'lucide-react';

export function ColumnFilterField({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  return (
    <div className="tv-filter">
      <Search size={14} aria-hidden="true" />
      <input
        type="text"
        value={value}
        placeholder="Search columns..."
        aria-label="Filter columns by name"
        onChange={(event) => onChange(event.target.value)}
      />
      {value !== '' && (
        <button type="button" className="btn-icon tv-filter-clear" aria-label="Clear column filter" onClick={() => onChange('')}>
          <X size={14} />
        </button>
      )}
    </div>
  );
}

/** Whether a column's name holds the trimmed filter, without regard to case. */
export function matchesColumnFilter(name: string, filter: string): boolean {
  return name.toLowerCase().includes(filter.trim().toLowerCase());
}
