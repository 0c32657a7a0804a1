// When a result is editable, and the badge title of each read-only case (first match wins).
import { describe, expect, it } from 'vitest';
import { column } from '../../grid/viewer/columnFixture';
import { resultColumnInfo, resultEditability } from './resultEditability';

const users = [column('id', 'integer', { is_primary_key: true, is_nullable: false }), column('name', 'varchar(40)'), column('email', 'text')];
const twoKeys = [column('a', 'integer', { is_primary_key: true }), column('b', 'integer', { is_primary_key: true }), column('note', 'text')];
const noKey = [column('x', 'integer'), column('y', 'text')];
const place = { schema: 'main', table: 'users' };

describe('resultEditability', () => {
  it.each([
    ['the plain columns with the key', ['name', 'id'], users, place, null, true, 'Editable: main.users (PK: id)'],
    ['a composite key, in the table order', ['note', 'b', 'a'], twoKeys, place, null, true, 'Editable: main.users (PK: a, b)'],
    ['a column selected twice', ['id', 'name', 'name'], users, place, null, false, "Read-only: result has columns that aren't plain columns of the table"],
    ['a column the table lacks', ['id', 'upper'], users, place, null, false, "Read-only: result has columns that aren't plain columns of the table"],
    ['a name that differs in case only', ['ID', 'name'], users, place, null, false, "Read-only: result has columns that aren't plain columns of the table"],
    ['the key left out', ['name'], users, place, null, false, 'Read-only: primary key column (id) not in result'],
    ['part of a two-column key left out', ['a', 'note'], twoKeys, place, null, false, 'Read-only: primary key columns (a, b) not in result'],
    ['a table without a key', ['x', 'y'], noKey, place, null, false, 'Read-only: table has no primary key'],
    ['columns not loaded (yet, or failed)', ['id'], [], place, null, false, 'Read-only: table has no primary key'],
    ['no source table', ['id'], [], null, null, false, 'Read-only: complex query or non-SELECT'],
    [
      'no source table, with the reason it was not resolved',
      ['id'],
      [],
      null,
      'Read-only: "users" is in several schemas',
      false,
      'Read-only: "users" is in several schemas',
    ],
  ])('%s', (_case, names, tableColumns, sourceTable, note, editable, title) => {
    const outcome = resultEditability(names, tableColumns, sourceTable, note);
    expect([outcome.editable, outcome.badgeTitle]).toEqual([editable, title]);
  });
});

describe('resultColumnInfo', () => {
  it('takes the table column of the same name, else a nullable text default at its position', () => {
    const info = resultColumnInfo(['email', 'total'], users);
    expect(info[0]).toBe(users[2]);
    expect(info[1]).toEqual({
      name: 'total',
      data_type: 'text',
      is_nullable: true,
      is_primary_key: false,
      default_value: null,
      ordinal_position: 1,
      is_auto_generated: false,
    });
  });
});
