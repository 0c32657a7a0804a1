// The create-table dialog's column rows: the rows it starts with, which rows count, the checks of
// their names and the columns of the request.
// Invariant: a blank row (untouched but for its nullability) is neither checked, shown nor sent.
import type { ColumnDefinition, DbType } from '../lib/records';
import type { CreateTableColumn } from './createTableSql';
import { autoIdColumnType, defaultColumnType } from './columnTypes';

export function newColumnRow(kind: DbType | undefined): CreateTableColumn {
  return { name: '', data_type: defaultColumnType(kind), is_nullable: true, is_primary_key: false, default_value: '' };
}

/** A proposed id key, then one empty row. */
export function initialColumnRows(kind: DbType | undefined): CreateTableColumn[] {
  return [{ name: 'id', data_type: autoIdColumnType(kind), is_nullable: false, is_primary_key: true, default_value: '' }, newColumnRow(kind)];
}

function isBlankRow(kind: DbType | undefined, row: CreateTableColumn): boolean {
  return row.name.trim() === '' && row.data_type === defaultColumnType(kind) && row.default_value.trim() === '' && !row.is_primary_key;
}

export interface DuplicateNames {
  /** Indexes of every row whose name another row repeats, the first row of the name included. */
  rows: Set<number>;
  message: string | null;
}

/** Names compare trimmed and without regard to case; the message lists each spelling once. */
export function findDuplicateColumnNames(rows: readonly CreateTableColumn[]): DuplicateNames {
  const firstRowOf = new Map<string, number>();
  const marked = new Set<number>();
  const spellings: string[] = [];
  const mark = (index: number) => {
    if (marked.has(index)) return;
    marked.add(index);
    const spelling = rows[index].name.trim();
    if (!spellings.includes(spelling)) spellings.push(spelling);
  };
  rows.forEach((row, index) => {
    const key = row.name.trim().toLowerCase();
    if (key === '') return;
    const first = firstRowOf.get(key);
    if (first === undefined) {
      firstRowOf.set(key, index);
      return;
    }
    mark(first);
    mark(index);
  });
  return { rows: marked, message: spellings.length > 0 ? `Duplicate column name: ${spellings.join(', ')}` : null };
}

/** Indexes of the rows without a name that are not blank. */
export function unnamedRows(kind: DbType | undefined, rows: readonly CreateTableColumn[]): number[] {
  return rows.flatMap((row, index) => (row.name.trim() === '' && !isBlankRow(kind, row) ? [index] : []));
}

/** What stops the rows from being sent, duplicates first; null when nothing does. */
export function columnError(duplicates: DuplicateNames, unnamed: readonly number[]): string | null {
  if (duplicates.message !== null) return duplicates.message;
  if (unnamed.length === 0) return null;
  const numbers = unnamed.map((index) => index + 1).join(', ');
  const [verb, pronoun] = unnamed.length === 1 ? ['has', 'it'] : ['have', 'them'];
  return `Column ${numbers} ${verb} no name — name ${pronoun} or remove the row`;
}

export function namedRows(rows: readonly CreateTableColumn[]): CreateTableColumn[] {
  return rows.filter((row) => row.name.trim() !== '');
}

/** The request's columns: the named rows with trimmed names; an empty default is none. */
export function requestColumns(rows: readonly CreateTableColumn[]): ColumnDefinition[] {
  return namedRows(rows).map((row) => ({
    name: row.name.trim(),
    data_type: row.data_type,
    is_nullable: row.is_nullable,
    is_primary_key: row.is_primary_key,
    default_value: row.default_value === '' ? null : row.default_value,
  }));
}
