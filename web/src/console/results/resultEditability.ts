// Whether a query result can be edited in place, and the badge title that says why or why not.
// Invariant: a result is editable only when every column is a distinct plain column of the source
// table and the table's whole primary key is among them; anything unproven leaves it read-only.
import type { ColumnInfo } from '../../lib/records';

export interface SourceTablePlace {
  schema: string;
  table: string;
}

/** A result column that is not (yet) known as a table column: nullable text, no key. */
function defaultColumnInfo(name: string, index: number): ColumnInfo {
  return {
    name,
    data_type: 'text',
    is_nullable: true,
    is_primary_key: false,
    default_value: null,
    ordinal_position: index,
    is_auto_generated: false,
  };
}

/** Per result column: the table column of the same name when the table's columns are loaded. */
export function resultColumnInfo(resultColumns: readonly string[], tableColumns: readonly ColumnInfo[]): ColumnInfo[] {
  const byName = new Map(tableColumns.map((column) => [column.name, column]));
  return resultColumns.map((name, index) => byName.get(name) ?? defaultColumnInfo(name, index));
}

export interface Editability {
  editable: boolean;
  /** The table's key columns, in the table's order. */
  keyColumns: string[];
  badgeTitle: string;
}

const plural = (count: number) => (count === 1 ? '' : 's');

/**
 * `tableColumns` is empty while the table's columns are not loaded (or failed to load); `note` says
 * why a single-table statement's table could not be resolved, and replaces the generic title.
 */
export function resultEditability(
  resultColumns: readonly string[],
  tableColumns: readonly ColumnInfo[],
  sourceTable: SourceTablePlace | null,
  note?: string | null,
): Editability {
  const keyColumns = tableColumns.filter((column) => column.is_primary_key).map((column) => column.name);
  const readOnly = (badgeTitle: string): Editability => ({ editable: false, keyColumns, badgeTitle });
  if (!sourceTable) return readOnly(note || 'Read-only: complex query or non-SELECT');
  if (keyColumns.length === 0) return readOnly('Read-only: table has no primary key');
  const tableNames = new Set(tableColumns.map((column) => column.name));
  const plain = new Set(resultColumns).size === resultColumns.length && resultColumns.every((name) => tableNames.has(name));
  if (!plain) return readOnly("Read-only: result has columns that aren't plain columns of the table");
  if (!keyColumns.every((name) => resultColumns.includes(name))) {
    return readOnly(`Read-only: primary key column${plural(keyColumns.length)} (${keyColumns.join(', ')}) not in result`);
  }
  return {
    editable: true,
    keyColumns,
    badgeTitle: `Editable: ${sourceTable.schema}.${sourceTable.table} (PK: ${keyColumns.join(', ')})`,
  };
}
