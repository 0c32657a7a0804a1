// The strip under the grid's toolbar where the user composes a row filter as condition rows.
// Invariant: the bar holds no state of its own; the grid owns the rows (so they outlive the bar) and
// decides what applying means. Closing never changes the filter in force.
import { Play, Plus, X } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { CustomSelect, type SelectOption } from '../../components/CustomSelect';
import type { DialectKind } from '../../lib/dialect';
import type { ColumnInfo } from '../../lib/records';
import { blankFilterCondition, buildFilterCondition, defaultFilterConditions, filterOperators, takesValue, type FilterCondition } from './filterCondition';
import './FilterBar.css';

export interface FilterBarProps {
  columns: ColumnInfo[];
  /** Null stands for the default rows. */
  conditions: FilterCondition[] | null;
  onConditionsChange: (rows: FilterCondition[]) => void;
  /** The condition text, or null for every row. */
  onApply: (filter: string | null) => void;
  onClose: () => void;
  dbType: DialectKind;
}

const operatorOptions: SelectOption[] = filterOperators.map((operator) => ({ value: operator, label: operator }));

/** The current time in milliseconds, moved on past ids already in use (two adds can share a millisecond). */
function freshId(rows: readonly FilterCondition[]): string {
  let id = Date.now();
  while (rows.some((row) => row.id === String(id))) id += 1;
  return String(id);
}

export function FilterBar({ columns, conditions, onConditionsChange, onApply, onClose, dbType }: FilterBarProps) {
  const rows = conditions ?? defaultFilterConditions(columns);
  const columnOptions: SelectOption[] = columns.map((column) => ({ value: column.name, label: column.name }));

  const apply = () => onApply(buildFilterCondition(rows, columns, dbType));
  const update = (id: string, change: Partial<FilterCondition>) => onConditionsChange(rows.map((row) => (row.id === id ? { ...row, ...change } : row)));
  const add = () => onConditionsChange([...rows, blankFilterCondition(columns, freshId(rows))]);
  const remove = (id: string) => onConditionsChange(rows.filter((row) => row.id !== id));
  const clear = () => {
    onConditionsChange(defaultFilterConditions(columns));
    onApply(null);
  };
  const onValueKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    apply();
  };

  return (
    <div className="filter-bar">
      <div className="filter-conditions">
        {rows.map((row, index) => (
          <div className="filter-condition" key={row.id}>
            {index > 0 && (
              <button
                type="button"
                className="filter-join"
                title="Click to toggle AND/OR"
                onClick={() => update(row.id, { join: row.join === 'AND' ? 'OR' : 'AND' })}
              >
                {row.join}
              </button>
            )}
            <CustomSelect
              className="filter-select"
              value={row.column}
              options={columnOptions}
              searchable
              portal
              ariaLabel="Column"
              onChange={(column) => update(row.id, { column })}
            />
            <CustomSelect
              className="filter-select"
              value={row.operator}
              options={operatorOptions}
              portal
              ariaLabel="Operator"
              onChange={(operator) => update(row.id, { operator: operator as FilterCondition['operator'] })}
            />
            {takesValue(row.operator) && (
              <input
                type="text"
                className="filter-value"
                placeholder="Value..."
                aria-label="Value"
                value={row.value}
                onChange={(event) => update(row.id, { value: event.target.value })}
                onKeyDown={onValueKeyDown}
              />
            )}
            {rows.length > 1 && (
              <button type="button" className="btn-icon filter-remove" title="Remove condition" aria-label="Remove condition" onClick={() => remove(row.id)}>
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </div>
        ))}
      </div>
      <div className="filter-actions">
        <button type="button" className="btn-ghost" onClick={add}>
          <Plus size={14} aria-hidden="true" /> Add
        </button>
        <button type="button" className="btn-primary filter-apply" onClick={apply}>
          <Play size={12} aria-hidden="true" /> Apply
        </button>
        <button type="button" className="btn-ghost" onClick={clear}>
          Clear
        </button>
        <button type="button" className="btn-icon" title="Close filter bar" aria-label="Close filter bar" onClick={onClose}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
