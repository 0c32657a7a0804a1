// The pending edits of one table page: changed cells, new rows and rows marked for deletion, and the
// one `DataChanges` record they are saved as. Pure: every function returns a new change set.
// Invariant: an update is held under the fetched row's key and keeps the fetched value as its old
// value, so it is kept exactly while the shown value differs from what the database sent; the
// record sent addresses each statement by the key the statements before it left in the database.
import type { CellChange, CellValue, ColumnInfo, ColumnValue, DataChanges, DeleteRow } from '../../lib/records';
import { newRowValues } from '../../lib/gridCells';
import { fetchedRowKey, insertedRowKey, isSyntheticRowKey, type ShownRow } from '../shownRows';

export interface PendingInsertRow {
  tempId: number;
  /** One per column in grid order. */
  values: CellValue[];
  touched: boolean[];
}

export interface ChangeSet {
  /** Update key (row key, a colon, the column name) to its change, in the order first edited. */
  updates: ReadonlyMap<string, CellChange>;
  inserts: readonly PendingInsertRow[];
  /** Keys of fetched rows, in marking order. */
  deletedKeys: ReadonlySet<string>;
  /** The next temporary id; one counter for the whole page, never reset. */
  nextTempId: number;
}

/** What the change set is laid over: the result's columns and the rows as fetched. */
export interface PageRows {
  columns: readonly ColumnInfo[];
  fetchedRows: readonly (readonly CellValue[])[];
}

export type TablePlace = Pick<DataChanges, 'connection_id' | 'database' | 'schema' | 'table'>;

export const emptyChangeSet: ChangeSet = { updates: new Map(), inserts: [], deletedKeys: new Set(), nextTempId: 1 };

/** No edits left; the temporary ids go on from where they were. */
export function discarded(set: ChangeSet): ChangeSet {
  return { ...emptyChangeSet, nextTempId: set.nextTempId };
}

export function changeCount(set: ChangeSet): number {
  return set.updates.size + set.inserts.length + set.deletedKeys.size;
}

export function isPending(set: ChangeSet): boolean {
  return changeCount(set) > 0;
}

export function hasPrimaryKey(columns: readonly ColumnInfo[]): boolean {
  return columns.some((column) => column.is_primary_key);
}

/** The address of one cell's pending update: the row key, a colon and the column name. */
export function updateKey(rowKey: string, columnName: string): string {
  return `${rowKey}:${columnName}`;
}

function primaryKeyPairs(columns: readonly ColumnInfo[], row: readonly CellValue[]): ColumnValue[] {
  return columns.flatMap((column, position) => (column.is_primary_key ? [[column.name, row[position] ?? null] as ColumnValue] : []));
}

/** The fetched rows with their pending updates and deletion marks, then the new rows. */
export function shownRowsOf(page: PageRows, set: ChangeSet): ShownRow[] {
  const fetched = page.fetchedRows.map((row, index): ShownRow => {
    const key = fetchedRowKey(page.columns, page.fetchedRows, index);
    const values = page.columns.map((column, position) => {
      const update = set.updates.get(updateKey(key, column.name));
      return update ? update.new_value : (row[position] ?? null);
    });
    return { key, index, values, inserted: false, deleted: set.deletedKeys.has(key) };
  });
  const inserted = set.inserts.map((row, position): ShownRow => ({
    key: insertedRowKey(row.tempId),
    index: fetched.length + position,
    values: row.values,
    inserted: true,
    deleted: false,
    touched: row.touched,
    tempId: row.tempId,
  }));
  return [...fetched, ...inserted];
}

/** The new row at a shown index, or null for a fetched row (or an index past the end). */
export function insertAt(page: PageRows, set: ChangeSet, rowIdx: number): PendingInsertRow | null {
  return set.inserts[rowIdx - page.fetchedRows.length] ?? null;
}

export function setCellValue(page: PageRows, set: ChangeSet, rowIdx: number, colIdx: number, value: CellValue): ChangeSet {
  const column = page.columns[colIdx];
  if (!column) return set;
  const insert = insertAt(page, set, rowIdx);
  if (insert) {
    const changed: PendingInsertRow = {
      ...insert,
      values: insert.values.map((old, position) => (position === colIdx ? value : old)),
      touched: insert.touched.map((old, position) => old || position === colIdx),
    };
    return { ...set, inserts: set.inserts.map((row) => (row === insert ? changed : row)) };
  }
  const fetched = page.fetchedRows[rowIdx];
  if (!fetched) return set;
  const key = updateKey(fetchedRowKey(page.columns, page.fetchedRows, rowIdx), column.name);
  const fetchedValue = fetched[colIdx] ?? null;
  const updates = new Map(set.updates);
  if (JSON.stringify(value) === JSON.stringify(fetchedValue)) {
    updates.delete(key);
  } else {
    updates.set(key, {
      row_index: rowIdx,
      column_name: column.name,
      old_value: fetchedValue,
      new_value: value,
      primary_key_values: primaryKeyPairs(page.columns, fetched),
    });
  }
  return { ...set, updates };
}

/** Appends a new row (every value null and untouched unless given) under the next temporary id. */
export function withNewRow(page: PageRows, set: ChangeSet, row?: Pick<PendingInsertRow, 'values' | 'touched'>): ChangeSet {
  const blank = { values: page.columns.map(() => null), touched: page.columns.map(() => false) };
  const inserted: PendingInsertRow = { tempId: set.nextTempId, ...(row ?? blank) };
  return { ...set, inserts: [...set.inserts, inserted], nextTempId: set.nextTempId + 1 };
}

export function withoutNewRow(page: PageRows, set: ChangeSet, rowIdx: number): ChangeSet {
  const insert = insertAt(page, set, rowIdx);
  return insert ? { ...set, inserts: set.inserts.filter((row) => row !== insert) } : set;
}

/** Marks a fetched row for deletion, or takes the mark off again; a row without a key has no address. */
export function toggledDelete(page: PageRows, set: ChangeSet, rowIdx: number): ChangeSet {
  const fetched = page.fetchedRows[rowIdx];
  if (!fetched) return set;
  const key = fetchedRowKey(page.columns, page.fetchedRows, rowIdx);
  if (isSyntheticRowKey(key)) return set;
  const deletedKeys = new Set(set.deletedKeys);
  if (!deletedKeys.delete(key)) deletedKeys.add(key);
  return { ...set, deletedKeys };
}

/** Marks every given key of a fetched row; new rows and rows without a key are left alone. */
export function withDeletedKeys(set: ChangeSet, keys: Iterable<string>): ChangeSet {
  const deletedKeys = new Set(set.deletedKeys);
  for (const key of keys) if (!isSyntheticRowKey(key)) deletedKeys.add(key);
  return deletedKeys.size === set.deletedKeys.size ? set : { ...set, deletedKeys };
}

function keyPairsOf(key: string, keyColumns: readonly ColumnInfo[]): ColumnValue[] | null {
  let values: unknown;
  try {
    values = JSON.parse(key);
  } catch {
    return null;
  }
  if (!Array.isArray(values) || values.length !== keyColumns.length) return null;
  return keyColumns.map((column, position) => [column.name, values[position] as CellValue]);
}

/**
 * The statements run in order, so each one must find its row by the key the ones before it left:
 * once an update has changed a key column, the row's later updates and its deletion name the new
 * key value. Rows are told apart by their fetched key, which every update carries.
 */
function addressedInOrder(updates: readonly CellChange[], keyColumns: readonly ColumnInfo[]) {
  const currentKeys = new Map<string, ColumnValue[]>();
  const rowKeyOf = (pairs: readonly ColumnValue[]) => JSON.stringify(pairs.map(([, value]) => value));
  const addressed = updates.map((change): CellChange => {
    const rowKey = rowKeyOf(change.primary_key_values);
    const current = currentKeys.get(rowKey) ?? change.primary_key_values;
    if (keyColumns.some((column) => column.name === change.column_name)) {
      currentKeys.set(
        rowKey,
        current.map(([name, value]) => [name, name === change.column_name ? change.new_value : value]),
      );
    }
    return current === change.primary_key_values ? change : { ...change, primary_key_values: current };
  });
  return { addressed, keyAfterUpdates: (rowKey: string) => currentKeys.get(rowKey) };
}

export function buildDataChanges(place: TablePlace, columns: readonly ColumnInfo[], set: ChangeSet): DataChanges {
  const names = columns.map((column) => column.name);
  const keyColumns = columns.filter((column) => column.is_primary_key);
  const { addressed, keyAfterUpdates } = addressedInOrder([...set.updates.values()], keyColumns);
  const deleteRowOf = (key: string): DeleteRow[] => {
    const pairs = keyAfterUpdates(key) ?? keyPairsOf(key, keyColumns);
    return pairs ? [{ primary_key_values: pairs }] : [];
  };
  return {
    ...place,
    updates: addressed,
    inserts: set.inserts.map((row) => newRowValues(row, names)),
    deletes: [...set.deletedKeys].flatMap(deleteRowOf),
  };
}

/**
 * The change set after `sent` was saved: every edit that was part of it is gone, and whatever the
 * user changed while the save ran stays pending instead of being dropped unseen.
 */
export function withoutSaved(current: ChangeSet, sent: ChangeSet): ChangeSet {
  const sentInserts = new Set(sent.inserts);
  return {
    updates: new Map([...current.updates].filter(([key, change]) => sent.updates.get(key) !== change)),
    inserts: current.inserts.filter((row) => !sentInserts.has(row)),
    deletedKeys: new Set([...current.deletedKeys].filter((key) => !sent.deletedKeys.has(key))),
    nextTempId: current.nextTempId,
  };
}
