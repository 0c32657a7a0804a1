// The Columns section: every column with its type, nullability, default and key badges, a filter by
// name and the button that turns the section into the column editor.
// Invariant: a row's "#" is its place in the whole list, whatever the filter hides.
import { Pencil } from 'lucide-react';
import { useState } from 'react';
import type { ColumnInfo, ForeignKeyInfo } from '../lib/records';
import { ColumnFilterField, matchesColumnFilter } from '../components/ColumnFilterField';
import { InspectorTable, type HeaderCell } from './InspectorTable';

const headers: HeaderCell[] = [
  { label: '#', width: 40 },
  { label: 'Name' },
  { label: 'Type' },
  { label: 'Nullable', width: 80 },
  { label: 'Default' },
  { label: 'Key', width: 110 },
];

interface ColumnsPanelProps {
  columns: readonly ColumnInfo[];
  foreignKeys: readonly ForeignKeyInfo[];
  onEdit: () => void;
}

function KeyBadges({ column, foreignKeys }: { column: ColumnInfo; foreignKeys: readonly ForeignKeyInfo[] }) {
  const targets = foreignKeys.filter((key) => key.column === column.name).map((key) => `${key.referenced_table}.${key.referenced_column}`);
  return (
    <>
      {column.is_primary_key && <span className="tv-badge tv-badge-pk">PK</span>}
      {targets.length > 0 && (
        <span className="tv-badge tv-badge-fk" title={targets.join(' | ')}>
          FK
        </span>
      )}
      {column.is_auto_generated && (
        <span className="tv-badge tv-badge-auto" title="Auto-generated">
          AUTO
        </span>
      )}
    </>
  );
}

export function ColumnsPanel({ columns, foreignKeys, onEdit }: ColumnsPanelProps) {
  const [filter, setFilter] = useState('');
  const rows = columns
    .map((column, index) => ({ column, position: index + 1 }))
    .filter(({ column }) => matchesColumnFilter(column.name, filter))
    .map(({ column, position }) => (
      <tr key={position}>
        <td className="tv-muted">{position}</td>
        <td className="tv-name">{column.name}</td>
        <td className="tv-type">{column.data_type}</td>
        <td>{column.is_nullable ? 'YES' : 'NO'}</td>
        <td className="tv-type">{column.default_value || '-'}</td>
        <td>
          <KeyBadges column={column} foreignKeys={foreignKeys} />
        </td>
      </tr>
    ));

  return (
    <>
      <div className="tv-filter-bar">
        <ColumnFilterField value={filter} onChange={setFilter} />
        <button type="button" className="btn-secondary tv-edit" title="Edit table columns" data-testid="schema-edit-btn" onClick={onEdit}>
          <Pencil size={14} aria-hidden="true" />
          Edit
        </button>
      </div>
      <InspectorTable headers={headers} emptyText={columns.length === 0 ? 'No columns' : `No columns match “${filter}”`} rows={rows} />
    </>
  );
}
