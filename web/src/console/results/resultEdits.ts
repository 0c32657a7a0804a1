// The pending edits of a query result: changed cells of fetched rows, added rows and rows marked for
// deletion, and the one change set they are saved as. Pure: every function returns new state.
// Invariant: rows are addressed by index (fetched rows 0..n-1, added rows n+k) and an edit never
// replaces a fetched value, so the key values and old values sent are always the ones the database sent.
import type { CellChange, CellValue, DataChanges } from '../../lib/records';
import { newRowValues } from '../../lib/gridCells';
import type { PendingInsertRow } from '../../grid/editing/changeSet';

export interface ResultEdits {
  /** Fetched row index to (column index to new value). */
  cellEdits: ReadonlyMap<number, ReadonlyMap<number, CellValue>>;
  added: readonly PendingInsertRow[];
  /** Row indices: fetched rows and added rows (n + k). */
  deleted: ReadonlySet<number>;
}

export const noEdits: ResultEdits = { cellEdits: new Map(), added: [], deleted: new Set() };

// One counter for the whole page, so an added row's id is never reused.
let lastTempId = 0;

const isObject = (value: CellValue | undefined) => typeof value === 'object' && value !== null;

/** Identical, both null, or (when either is an object) the same JSON text. */
export function sameCellValue(a: CellValue | undefined, b: CellValue | undefined): boolean {
  if (a === b || (a == null && b == null)) return true;
  return (isObject(a) || isObject(b)) && JSON.stringify(a) === JSON.stringify(b);
}

/** Records `value` for (row, column); an edit back to the fetched value removes the edit. */
export function recordEdit(rows: readonly (readonly CellValue[])[], edits: ResultEdits, rowIdx: number, colIdx: number, value: CellValue): ResultEdits {
  const addedIdx = rowIdx - rows.length;
  if (addedIdx >= 0) {
    const row = edits.added[addedIdx];
    if (!row) return edits;
    const changed: PendingInsertRow = {
      ...row,
      values: row.values.map((old, position) => (position === colIdx ? value : old)),
      touched: row.touched.map((old, position) => old || position === colIdx),
    };
    return { ...edits, added: edits.added.map((other) => (other === row ? changed : other)) };
  }
  const fetched = rows[rowIdx];
  if (!fetched) return edits;
  const rowEdits = new Map(edits.cellEdits.get(rowIdx));
  if (sameCellValue(value, fetched[colIdx])) rowEdits.delete(colIdx);
  else rowEdits.set(colIdx, value);
  const cellEdits = new Map(edits.cellEdits);
  if (rowEdits.size === 0) cellEdits.delete(rowIdx);
  else cellEdits.set(rowIdx, rowEdits);
  return { ...edits, cellEdits };
}

/** Appends a row: all null and untouched, or the given values touched where they are not null. */
export function withAddedRow(edits: ResultEdits, columnCount: number, values?: CellValue[]): ResultEdits {
  lastTempId += 1;
  const row: PendingInsertRow = values
    ? { tempId: lastTempId, values, touched: values.map((value) => value !== null) }
    : { tempId: lastTempId, values: Array<CellValue>(columnCount).fill(null), touched: Array<boolean>(columnCount).fill(false) };
  return { ...edits, added: [...edits.added, row] };
}

export function withDeleted(edits: ResultEdits, rowIndices: Iterable<number>): ResultEdits {
  return { ...edits, deleted: new Set([...edits.deleted, ...rowIndices]) };
}

export function toggledDeleted(edits: ResultEdits, rowIdx: number): ResultEdits {
  const deleted = new Set(edits.deleted);
  if (!deleted.delete(rowIdx)) deleted.add(rowIdx);
  return { ...edits, deleted };
}

/** Deleted fetched rows, added rows still kept, and edited cells of rows not deleted. */
export function pendingCount(fetchedCount: number, edits: ResultEdits): number {
  let count = 0;
  for (const rowIdx of edits.deleted) if (rowIdx < fetchedCount) count += 1;
  edits.added.forEach((_, k) => {
    if (!edits.deleted.has(fetchedCount + k)) count += 1;
  });
  for (const [rowIdx, rowEdits] of edits.cellEdits) if (!edits.deleted.has(rowIdx)) count += rowEdits.size;
  return count;
}

/** The row as shown: a fetched row with its edits applied, or an added row's values. */
export function displayRow(rows: readonly (readonly CellValue[])[], edits: ResultEdits, rowIdx: number): CellValue[] {
  const fetched = rows[rowIdx];
  if (!fetched) return [...(edits.added[rowIdx - rows.length]?.values ?? [])];
  const rowEdits = edits.cellEdits.get(rowIdx);
  return rowEdits ? fetched.map((value, colIdx) => (rowEdits.has(colIdx) ? (rowEdits.get(colIdx) ?? null) : value)) : [...fetched];
}

export interface ChangeTarget {
  connection_id: string;
  database: string;
  schema: string;
  table: string;
  columns: readonly string[];
  /** The table's key columns in the table's order; each is a result column. */
  keyColumns: readonly string[];
}

/**
 * The change set to save. An edited row that is also deleted sends only its delete; an added row
 * that is deleted sends nothing. Within a row, edits of key columns come after the others.
 */
export function buildResultChanges(target: ChangeTarget, rows: readonly (readonly CellValue[])[], edits: ResultEdits): DataChanges {
  const { columns, keyColumns } = target;
  const keyValues = (rowIdx: number) => keyColumns.map((name): [string, CellValue] => [name, rows[rowIdx][columns.indexOf(name)] ?? null]);
  const updates: CellChange[] = [];
  const byIndex = <T>(entries: Iterable<[number, T]>) => [...entries].sort((a, b) => a[0] - b[0]);
  for (const [rowIdx, rowEdits] of byIndex(edits.cellEdits)) {
    if (edits.deleted.has(rowIdx)) continue;
    // Each update is a statement of its own that finds the row by its key: the other cells go
    // first, and every key cell is found by the key as the earlier key cells left it.
    const key = keyValues(rowIdx);
    const isKey = ([colIdx]: [number, CellValue]) => keyColumns.includes(columns[colIdx]);
    const cells = byIndex(rowEdits);
    for (const [colIdx, value] of [...cells.filter((cell) => !isKey(cell)), ...cells.filter(isKey)]) {
      updates.push({
        row_index: rowIdx,
        column_name: columns[colIdx],
        old_value: rows[rowIdx][colIdx] ?? null,
        new_value: value,
        primary_key_values: key.map(([name, keyValue]): [string, CellValue] => [name, keyValue]),
      });
      const keyPosition = keyColumns.indexOf(columns[colIdx]);
      if (keyPosition >= 0) key[keyPosition] = [columns[colIdx], value];
    }
  }
  const inserts = edits.added.filter((_, k) => !edits.deleted.has(rows.length + k)).map((row) => newRowValues(row, columns));
  const deletedFetched = [...edits.deleted].filter((rowIdx) => rowIdx < rows.length).sort((a, b) => a - b);
  const deletes = deletedFetched.map((rowIdx) => ({ primary_key_values: keyValues(rowIdx) }));
  return {
    connection_id: target.connection_id,
    database: target.database,
    schema: target.schema,
    table: target.table,
    updates,
    inserts,
    deletes,
  };
}
