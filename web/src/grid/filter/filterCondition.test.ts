// The condition text of filter rows: quoting of names and values per database kind, numbers left bare
// only for numeric columns, blank rows dropped, and strict left-to-right grouping of AND and OR.
import { describe, expect, it } from 'vitest';
import type { DbType } from '../../lib/records';
import type { ColumnInfo } from '../../lib/records';
import { buildFilterCondition, defaultFilterConditions, type FilterCondition, type FilterJoin, type FilterOperator } from './filterCondition';

function column(name: string, data_type: string): ColumnInfo {
  return { name, data_type, is_nullable: true, is_primary_key: false, default_value: null, ordinal_position: 1, is_auto_generated: false };
}

const columns = [
  column('id', 'INT(11) UNSIGNED'),
  column('price', 'numeric(10,2)'),
  column('name', 'varchar(40)'),
  column('spot', 'point'),
  column('span', 'interval'),
  column('ratio', 'double precision'),
];

type Row = [column: string, operator: FilterOperator, value: string, join?: FilterJoin];

function rows(...specs: Row[]): FilterCondition[] {
  return specs.map(([name, operator, value, join = 'AND'], index) => ({ id: String(index), column: name, operator, value, join }));
}

describe('buildFilterCondition', () => {
  it.each<[string, DbType | undefined, FilterCondition[], string | null]>([
    ['no rows', 'postgres', [], null],
    ['only blank rows', 'postgres', rows(['name', '=', '  '], ['id', '>', '']), null],
    ['a row without a column', 'postgres', rows(['', '=', 'x']), null],
    ['a bare number on an integer column', 'postgres', rows(['id', '=', ' 42 ']), '"id" = 42'],
    ['a number with fraction and exponent on an exact column', 'postgres', rows(['price', '>=', '-1.5e3']), '"price" >= -1.5e3'],
    ['a number on a double column', 'sqlite', rows(['ratio', '<', '0.25']), '"ratio" < 0.25'],
    ['digits beyond double precision stay as typed', 'postgres', rows(['id', '=', '123456789012345678901']), '"id" = 123456789012345678901'],
    ['a non-number on an integer column is quoted', 'postgres', rows(['id', '=', '42abc']), `"id" = '42abc'`],
    ['a plus sign is not part of a plain number', 'postgres', rows(['id', '=', '+5']), `"id" = '+5'`],
    ['a number on a varchar column is quoted', 'postgres', rows(['name', '=', '42']), `"name" = '42'`],
    ['"point" is not numeric for holding "int"', 'postgres', rows(['spot', '=', '1']), `"spot" = '1'`],
    ['"interval" is not numeric for holding "int"', 'postgres', rows(['span', '!=', '1']), `"span" != '1'`],
    ['an unknown column is quoted and its value too', 'postgres', rows(['gone"x', '=', '1']), `"gone""x" = '1'`],
    ['a quote is doubled', 'postgres', rows(['name', '=', "O'Brien"]), `"name" = 'O''Brien'`],
    ['a backslash is kept on PostgreSQL', 'postgres', rows(['name', '=', "a\\'b"]), `"name" = 'a\\''b'`],
    ['a backslash is doubled on MySQL', 'mysql', rows(['name', '=', "a\\'b"]), "`name` = 'a\\\\''b'"],
    ['a backslash is doubled on MariaDB', 'mariadb', rows(['name', 'LIKE', 'x\\%']), "`name` LIKE 'x\\\\%'"],
    ['SQL Server text is national', 'mssql', rows(['name', '=', 'ü']), "[name] = N'ü'"],
    ['LIKE keeps the typed wildcards', 'sqlite', rows(['name', 'LIKE', ' a_% ']), `"name" LIKE 'a_%'`],
    ['ILIKE on PostgreSQL', 'postgres', rows(['name', 'ILIKE', '%a%']), `"name" ILIKE '%a%'`],
    ['ILIKE on CockroachDB', 'cockroachdb', rows(['name', 'ILIKE', '%a%']), `"name" ILIKE '%a%'`],
    ['ILIKE on MySQL', 'mysql', rows(['name', 'ILIKE', '%a%']), "LOWER(`name`) LIKE LOWER('%a%')"],
    ['ILIKE on SQLite', 'sqlite', rows(['name', 'ILIKE', '%a%']), `LOWER("name") LIKE LOWER('%a%')`],
    ['ILIKE on an unknown kind', undefined, rows(['name', 'ILIKE', '%a%']), `LOWER("name") LIKE LOWER('%a%')`],
    ['IS NULL ignores a left-over value', 'postgres', rows(['name', 'IS NULL', 'x']), '"name" IS NULL'],
    ['IS NOT NULL needs no value', 'mssql', rows(['name', 'IS NOT NULL', '']), '[name] IS NOT NULL'],
    [
      'A AND B OR C groups from the left',
      'postgres',
      rows(['id', '=', '1'], ['id', '=', '2', 'AND'], ['id', '=', '3', 'OR']),
      '("id" = 1 AND "id" = 2) OR "id" = 3',
    ],
    [
      'A OR B AND C AND D groups from the left',
      'postgres',
      rows(['id', '=', '1'], ['id', '=', '2', 'OR'], ['id', '=', '3', 'AND'], ['id', '=', '4', 'AND']),
      '("id" = 1 OR "id" = 2) AND "id" = 3 AND "id" = 4',
    ],
    [
      'each change of join wraps what came before',
      'postgres',
      rows(['id', '=', '1'], ['id', '=', '2', 'OR'], ['id', '=', '3', 'AND'], ['id', '=', '4', 'OR']),
      '(("id" = 1 OR "id" = 2) AND "id" = 3) OR "id" = 4',
    ],
    ["the first row's join is unused", 'postgres', rows(['id', '=', '1', 'OR'], ['id', '=', '2', 'AND']), '"id" = 1 AND "id" = 2'],
    [
      'a dropped blank row lets the next row join the previous kept one',
      'postgres',
      rows(['id', '=', '1'], ['name', '=', ' ', 'OR'], ['id', '=', '3', 'AND']),
      '"id" = 1 AND "id" = 3',
    ],
    [
      'a dropped first row leaves the second as the first',
      'postgres',
      rows(['name', '=', ''], ['id', '=', '2', 'OR'], ['id', '=', '3', 'AND']),
      '"id" = 2 AND "id" = 3',
    ],
  ])('%s', (_case, kind, conditionRows, expected) => {
    expect(buildFilterCondition(conditionRows, columns, kind)).toBe(expected);
  });
});

it('the default rows are one blank "=" row on the first column', () => {
  expect(defaultFilterConditions(columns)).toEqual([{ id: '1', column: 'id', operator: '=', value: '', join: 'AND' }]);
  expect(defaultFilterConditions([])).toEqual([{ id: '1', column: '', operator: '=', value: '', join: 'AND' }]);
});
