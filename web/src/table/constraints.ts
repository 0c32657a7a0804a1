// The constraints the inspector lists, derived from what the catalog listings already hold: the
// primary key, unique indexes, foreign keys and NOT NULL columns (CHECK constraints are not listed).
// Invariant: rows come in that order, and the strip's count is the length of this same list.
import type { ColumnInfo, ForeignKeyInfo, IndexInfo } from '../lib/records';

export type ConstraintType = 'PRIMARY KEY' | 'UNIQUE' | 'FOREIGN KEY' | 'NOT NULL';

export interface ConstraintRow {
  type: ConstraintType;
  name: string;
  definition: string;
}

export function deriveConstraints(
  table: string,
  columns: readonly ColumnInfo[],
  indexes: readonly IndexInfo[],
  foreignKeys: readonly ForeignKeyInfo[],
): ConstraintRow[] {
  const rows: ConstraintRow[] = [];
  const keyColumns = columns.filter((column) => column.is_primary_key).map((column) => column.name);
  if (keyColumns.length > 0) {
    // The catalog listings carry no constraint name; the conventional one is shown.
    rows.push({ type: 'PRIMARY KEY', name: `${table}_pkey`, definition: `(${keyColumns.join(', ')})` });
  }
  // The index that backs the primary key is the key itself, not a second constraint; the same
  // columns in another order are a different index and are listed. Without a key nothing is
  // skipped: an expression index lists its key as the empty text, which must not pass for one.
  const backsKey = (index: IndexInfo) => keyColumns.length > 0 && index.columns.join(',') === keyColumns.join(',');
  for (const index of indexes) {
    if (!index.is_unique || backsKey(index)) continue;
    rows.push({ type: 'UNIQUE', name: index.name, definition: `(${index.columns.join(', ')})` });
  }
  for (const key of foreignKeys) {
    rows.push({
      type: 'FOREIGN KEY',
      name: key.name,
      definition: `(${key.column}) REFERENCES ${key.referenced_table}(${key.referenced_column})`,
    });
  }
  const required = columns.filter((column) => !column.is_nullable).map((column) => column.name);
  if (required.length > 0) {
    rows.push({
      type: 'NOT NULL',
      name: `${required.length} ${required.length === 1 ? 'column' : 'columns'}`,
      definition: required.join(', '),
    });
  }
  return rows;
}
