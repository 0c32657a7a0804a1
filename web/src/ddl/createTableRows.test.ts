// The create-table dialog's rows: the rows it starts with per kind, the duplicate and no-name checks,
// and the columns the request carries.
import { describe, expect, it } from 'vitest';
import type { DbType } from '../lib/records';
import { columnError, findDuplicateColumnNames, initialColumnRows, requestColumns, unnamedRows } from './createTableRows';
import type { CreateTableColumn } from './createTableSql';

const row = (name: string, fields: Partial<CreateTableColumn> = {}): CreateTableColumn => ({
  name,
  data_type: 'text',
  is_nullable: true,
  is_primary_key: false,
  default_value: '',
  ...fields,
});

describe('initialColumnRows', () => {
  it.each<[DbType | undefined, string, string]>([
    ['postgres', 'serial', 'text'],
    [undefined, 'serial', 'text'],
    ['cockroachdb', 'SERIAL', 'STRING'],
    ['mariadb', 'INT AUTO_INCREMENT', 'VARCHAR(255)'],
    ['mssql', 'INT IDENTITY(1,1)', 'NVARCHAR(255)'],
    ['sqlite', 'INTEGER', 'TEXT'],
    ['cassandra', 'uuid', 'text'],
  ])('on %s: an id key of %s, then an empty %s row', (kind, idType, emptyType) => {
    expect(initialColumnRows(kind)).toEqual([
      { name: 'id', data_type: idType, is_nullable: false, is_primary_key: true, default_value: '' },
      { name: '', data_type: emptyType, is_nullable: true, is_primary_key: false, default_value: '' },
    ]);
  });
});

describe('the checks of the rows (PostgreSQL, default type text)', () => {
  it.each<[string, CreateTableColumn[], number[], string | null]>([
    ['distinct names and a blank row', [row('id'), row('name'), row('', { is_nullable: false })], [], null],
    ['the same word in other capitals', [row('ID'), row('x'), row(' id ')], [0, 2], 'Duplicate column name: ID, id'],
    [
      'three spellings of one name and another pair',
      [row('Name'), row('a'), row('name'), row('A'), row('NAME ')],
      [0, 1, 2, 3, 4],
      'Duplicate column name: Name, name, a, A, NAME',
    ],
    ['one unnamed row with another type', [row('id'), row('', { data_type: 'integer' })], [], 'Column 2 has no name — name it or remove the row'],
    [
      'several unnamed rows (a default, a key)',
      [row(' ', { default_value: '0' }), row('id'), row('', { is_primary_key: true })],
      [],
      'Column 1, 3 have no name — name them or remove the row',
    ],
    ['duplicates are named before unnamed rows', [row('a'), row('a'), row('', { data_type: 'integer' })], [0, 1], 'Duplicate column name: a'],
  ])('%s', (_case, rows, duplicateRows, error) => {
    const duplicates = findDuplicateColumnNames(rows);
    expect([...duplicates.rows].sort()).toEqual(duplicateRows);
    expect(columnError(duplicates, unnamedRows('postgres', rows))).toBe(error);
  });
});

describe('requestColumns', () => {
  it('sends the named rows trimmed, in row order, an empty default as none and a typed one as typed', () => {
    const rows = [row(' id ', { data_type: 'serial', is_nullable: false, is_primary_key: true }), row(''), row('note', { default_value: " 'a b' " })];
    expect(requestColumns(rows)).toEqual([
      { name: 'id', data_type: 'serial', is_nullable: false, is_primary_key: true, default_value: null },
      { name: 'note', data_type: 'text', is_nullable: true, is_primary_key: false, default_value: " 'a b' " },
    ]);
  });
});
