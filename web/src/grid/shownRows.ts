// The rows a table grid shows: the fetched rows of the page with their pending edits, then the new rows.
// Invariant: a row's key comes from its fetched primary-key values (or its place, or its temporary id)
// and never from an edit, so updates and deletions keep addressing the row as the database knows it.
import type { CellValue, ColumnInfo } from '../lib/records';

export interface ShownRow {
  /** The row key: the grid's row id and the address of the row's pending edits. */
  key: string;
  /** Position among the shown rows: the fetched rows of the page, then the new rows. */
  index: number;
  values: CellValue[];
  inserted: boolean;
  deleted: boolean;
  /** New rows only: which columns were given a value. */
  touched?: boolean[];
  /** New rows only. */
  tempId?: number;
}

const noKeyPrefix = '__nopk_';
const insertedPrefix = '__ins_';

/**
 * The JSON text of the row's primary-key values in column order, or "__nopk_" and the index when
 * the row has no key to address it by: the table has none, or a key value is NULL, which SQLite
 * lets several rows share and which no equality condition finds, or another row of the page shows
 * the same key (SQLite keeps a blob and a text, or a real and a text, that the cells show alike).
 */
export function fetchedRowKey(columns: readonly ColumnInfo[], rows: readonly (readonly CellValue[])[], index: number): string {
  return fetchedRowKeys(columns, rows)[index] ?? noKeyPrefix + index;
}

const keysOfPages = new WeakMap<readonly (readonly CellValue[])[], { columns: readonly ColumnInfo[]; keys: string[] }>();

// One pass per fetched page: a key is only known to be the row's own once the whole page is seen.
function fetchedRowKeys(columns: readonly ColumnInfo[], rows: readonly (readonly CellValue[])[]): string[] {
  const known = keysOfPages.get(rows);
  if (known?.columns === columns) return known.keys;
  const keyTexts = rows.map((row) => {
    const keyValues = columns.flatMap((column, position) => (column.is_primary_key ? [row[position] ?? null] : []));
    return keyValues.length > 0 && !keyValues.includes(null) ? JSON.stringify(keyValues) : null;
  });
  const seen = new Map<string, number>();
  for (const text of keyTexts) if (text !== null) seen.set(text, (seen.get(text) ?? 0) + 1);
  const keys = keyTexts.map((text, index) => (text !== null && seen.get(text) === 1 ? text : noKeyPrefix + index));
  keysOfPages.set(rows, { columns, keys });
  return keys;
}

export function insertedRowKey(tempId: number): string {
  return insertedPrefix + tempId;
}

/** Keys of new rows and of rows without a key: such rows have no address in the database. */
export function isSyntheticRowKey(key: string): boolean {
  return key.startsWith('__');
}
