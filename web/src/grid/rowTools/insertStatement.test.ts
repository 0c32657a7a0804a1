// Rows written as INSERT statements for every kind: quoting, literals, NULL, booleans, numbers,
// objects as JSON, new rows naming only the columns that were set, and the empty insert forms.
import { describe, expect, it } from 'vitest';
import type { CellValue, DbType } from '../../lib/records';
import type { ShownRow } from '../shownRows';
import { insertStatementForRow, insertStatementsForRows } from './insertStatement';
import { column } from '../viewer/columnFixture';

const columns = [column('id', 'integer'), column('na"me`]', 'text'), column('active', 'boolean'), column('meta', 'jsonb'), column('note', 'text')];

const fetched = (index: number, values: CellValue[], deleted = false): ShownRow => ({
  key: JSON.stringify([values[0]]),
  index,
  values,
  inserted: false,
  deleted,
});
const inserted = (index: number, values: CellValue[], touched: boolean[]): ShownRow => ({
  key: `__ins_${index}`,
  index,
  values,
  inserted: true,
  deleted: false,
  touched,
  tempId: index,
});

const row = fetched(0, [1, "O'Brien \\ x", true, { a: [1, 'b'], n: null }, null]);

describe('insertStatementForRow', () => {
  it.each<[DbType | undefined, string]>([
    [
      'postgres',
      `INSERT INTO "public"."users" ("id", "na""me\`]", "active", "meta", "note") VALUES (1, 'O''Brien \\ x', TRUE, '{"a":[1,"b"],"n":null}', NULL);`,
    ],
    [
      'mysql',
      'INSERT INTO `public`.`users` (`id`, `na"me``]`, `active`, `meta`, `note`) VALUES (1, \'O\'\'Brien \\\\ x\', 1, \'{"a":[1,"b"],"n":null}\', NULL);',
    ],
    ['sqlite', `INSERT INTO "users" ("id", "na""me\`]", "active", "meta", "note") VALUES (1, 'O''Brien \\ x', TRUE, '{"a":[1,"b"],"n":null}', NULL);`],
    ['mssql', `INSERT INTO [public].[users] ([id], [na"me\`]]], [active], [meta], [note]) VALUES (1, N'O''Brien \\ x', 1, N'{"a":[1,"b"],"n":null}', NULL);`],
    [
      'cassandra',
      `INSERT INTO "public"."users" ("id", "na""me\`]", "active", "meta", "note") VALUES (1, 'O''Brien \\ x', true, '{"a":[1,"b"],"n":null}', NULL);`,
    ],
    [
      undefined,
      `INSERT INTO "public"."users" ("id", "na""me\`]", "active", "meta", "note") VALUES (1, 'O''Brien \\ x', TRUE, '{"a":[1,"b"],"n":null}', NULL);`,
    ],
  ])('%s', (kind, expected) => {
    expect(insertStatementForRow(kind, 'public', 'users', columns, row)).toBe(expected);
  });

  it.each<[string, ShownRow, string]>([
    [
      'a number, an exact decimal text, false and an empty array',
      fetched(0, [-2.5, '12345678901234567890.10', false, [], 'x']),
      `INSERT INTO "t" ("id", "na""me\`]", "active", "meta", "note") VALUES (-2.5, '12345678901234567890.10', FALSE, '[]', 'x');`,
    ],
    [
      'a new row names only its touched columns',
      inserted(3, [null, 'Ada', null, null, null], [false, true, false, false, true]),
      `INSERT INTO "t" ("na""me\`]", "note") VALUES ('Ada', NULL);`,
    ],
  ])('%s', (_case, shown, expected) => {
    expect(insertStatementForRow('postgres', '', 't', columns, shown)).toBe(expected);
  });

  it.each<[DbType | undefined, string]>([
    ['postgres', 'INSERT INTO "public"."t" DEFAULT VALUES;'],
    ['sqlite', 'INSERT INTO "t" DEFAULT VALUES;'],
    ['mssql', 'INSERT INTO [public].[t] DEFAULT VALUES;'],
    ['mysql', 'INSERT INTO `public`.`t` () VALUES ();'],
    ['mariadb', 'INSERT INTO `public`.`t` () VALUES ();'],
    ['tidb', 'INSERT INTO `public`.`t` () VALUES ();'],
  ])('a new row with no touched column on %s is the empty insert', (kind, expected) => {
    const untouched = inserted(0, [null, null, null, null, null], [false, false, false, false, false]);
    expect(insertStatementForRow(kind, 'public', 't', columns, untouched)).toBe(expected);
  });
});

describe('insertStatementsForRows', () => {
  it('writes fetched rows, then new rows, leaving out rows marked for deletion', () => {
    const rows = [
      fetched(0, [1, 'a', true, null, null]),
      fetched(1, [2, 'b', true, null, null], true),
      fetched(2, [3, 'c', true, null, null]),
      inserted(3, [null, 'd', null, null, null], [false, true, false, false, false]),
    ];
    const statements = insertStatementsForRows('sqlite', 'main', 't', columns, rows);
    expect(statements.map((statement) => /VALUES \((.*)\);$/.exec(statement)?.[1])).toEqual(["1, 'a', TRUE, NULL, NULL", "3, 'c', TRUE, NULL, NULL", "'d'"]);
  });
});
