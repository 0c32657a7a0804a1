// The items of a result cell's menu: which appear for editable and read-only results, for fetched,
// added and deleted rows, for key and nullable columns, and with foreign keys.
import { describe, expect, it } from 'vitest';
import { column } from '../../grid/viewer/columnFixture';
import type { ForeignKeyInfo } from '../../lib/records';
import { resultMenuItems, type ResultMenuContext, type ResultMenuRow } from './resultMenuItems';

const columnInfo = [
  column('id', 'integer', { is_primary_key: true, is_nullable: false }),
  column('owner_id', 'integer'),
  column('title', 'text', { is_nullable: false }),
  column('note', 'text'),
];
const ownerKey: ForeignKeyInfo = { name: 'fk', column: 'owner_id', referenced_table: 'owners', referenced_column: 'id', on_delete: '', on_update: '' };
const noop = () => undefined;
const context = (fields: Partial<ResultMenuContext> = {}): ResultMenuContext => ({
  names: columnInfo.map((info) => info.name),
  columnInfo,
  keyColumns: ['id'],
  foreignKeys: new Map([['owner_id', ownerKey]]),
  canEdit: true,
  selected: new Set(),
  place: { connectionId: 'c1', connectionColor: '', database: 'main', schema: 'main', table: 'items', kind: 'sqlite' },
  viewJson: noop,
  setNull: noop,
  deleteSelected: noop,
  toggleDelete: noop,
  ...fields,
});
const fetched = (colIdx: number, fields: Partial<ResultMenuRow> = {}): ResultMenuRow => ({
  rowIdx: 0,
  colIdx,
  values: [1, 7, 'x', 'n'],
  inserted: false,
  deleted: false,
  ...fields,
});
const labels = (row: ResultMenuRow, fields?: Partial<ResultMenuContext>) => resultMenuItems(row, context(fields)).map((item) => item.label);
const base = ['View as JSON', 'Copy cell value', 'Copy row as JSON', 'Copy as INSERT'];

describe('resultMenuItems', () => {
  it.each<[string, ResultMenuRow, Partial<ResultMenuContext>, string[]]>([
    ['a nullable column of a fetched row', fetched(3), {}, [...base, 'Set note to NULL', '---', 'Delete row', 'Jump to owners.id = 7']],
    ['the key column', fetched(0), {}, [...base, '---', 'Delete row', 'Jump to owners.id = 7']],
    ['a NOT NULL column', fetched(2), {}, [...base, '---', 'Delete row', 'Jump to owners.id = 7']],
    ['a fetched cell already NULL, and a NULL foreign key', fetched(1, { values: [1, null, 'x', 'n'] }), {}, [...base, '---', 'Delete row']],
    [
      'an added row whose cell is NULL',
      fetched(3, { rowIdx: 3, inserted: true, values: [null, null, null, null], touched: [false, false, false, false] }),
      {},
      [...base, 'Set note to NULL', '---', 'Delete row'],
    ],
    ['a deleted row', fetched(3, { deleted: true }), {}, [...base, '---', 'Undo delete', 'Jump to owners.id = 7']],
    [
      'a row among several selected',
      fetched(3),
      { selected: new Set([0, 2]) },
      [...base, 'Set note to NULL', '---', 'Delete 2 selected rows', 'Jump to owners.id = 7'],
    ],
    ['a row outside the selection', fetched(3), { selected: new Set([1, 2]) }, [...base, 'Set note to NULL', '---', 'Delete row', 'Jump to owners.id = 7']],
    ['a read-only result', fetched(3), { canEdit: false }, [...base, 'Jump to owners.id = 7']],
    ['no source table', fetched(3), { canEdit: false, place: null, foreignKeys: new Map() }, base.slice(0, 3)],
  ])('%s', (_case, row, fields, expected) => {
    expect(labels(row, fields)).toEqual(expected);
  });

  it('shows a text key value in double quotes in the jump', () => {
    expect(labels(fetched(1, { values: [1, 'A-7', 'x', null] }), { canEdit: false })).toContain('Jump to owners.id = "A-7"');
  });
});
