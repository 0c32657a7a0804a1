// Rows of the grid written as INSERT statements ("Copy as INSERT", "Copy as SQL").
// Invariant: every identifier and literal goes through the dialect helpers of the connection's
// kind; a new row names only the columns the user set, so the database fills in the others.
import type { DbType, CellValue, ColumnInfo } from '../../lib/records';
import { booleanLiteral, isMysqlFamily, qualifiedTableName, quoteIdentifier, stringLiteral } from '../../lib/dialect';
import type { ShownRow } from '../shownRows';

function sqlValue(kind: DbType | undefined, value: CellValue | undefined): string {
  if (value == null) return 'NULL';
  if (typeof value === 'number') return String(value);
  if (typeof value === 'boolean') return booleanLiteral(kind, value);
  if (typeof value === 'object') return stringLiteral(kind, JSON.stringify(value));
  return stringLiteral(kind, value);
}

export function insertStatementForRow(kind: DbType | undefined, schema: string, table: string, columns: readonly ColumnInfo[], row: ShownRow): string {
  const target = qualifiedTableName(kind, schema, table);
  const included = columns.map((_, colIdx) => colIdx).filter((colIdx) => !row.inserted || row.touched?.[colIdx] === true);
  if (included.length === 0) {
    return isMysqlFamily(kind) ? `INSERT INTO ${target} () VALUES ();` : `INSERT INTO ${target} DEFAULT VALUES;`;
  }
  const names = included.map((colIdx) => quoteIdentifier(kind, columns[colIdx].name)).join(', ');
  const values = included.map((colIdx) => sqlValue(kind, row.values[colIdx])).join(', ');
  return `INSERT INTO ${target} (${names}) VALUES (${values});`;
}

/** One statement per shown row, leaving out fetched rows marked for deletion. */
export function insertStatementsForRows(
  kind: DbType | undefined,
  schema: string,
  table: string,
  columns: readonly ColumnInfo[],
  rows: readonly ShownRow[],
): string[] {
  return rows.filter((row) => row.inserted || !row.deleted).map((row) => insertStatementForRow(kind, schema, table, columns, row));
}
