// The change set's rules: which edits are recorded, and the one record a save sends.
import { describe, expect, it } from 'vitest';
import type { CellValue, ColumnInfo } from '../../lib/records';
import {
  buildDataChanges,
  changeCount,
  emptyChangeSet,
  setCellValue,
  shownRowsOf,
  toggledDelete,
  withDeletedKeys,
  withNewRow,
  withoutSaved,
  type ChangeSet,
  type PageRows,
} from './changeSet';
import { typedCellOutcome } from './typedCell';

function column(name: string, data_type: string, extra: Partial<ColumnInfo> = {}): ColumnInfo {
  return { name, data_type, is_nullable: true, is_primary_key: false, default_value: null, ordinal_position: 0, is_auto_generated: false, ...extra };
}

// A composite key (region, id) first, as the grid orders it, then two plain columns.
const columns = [
  column('region', 'text', { is_primary_key: true, is_nullable: false }),
  column('id', 'integer', { is_primary_key: true, is_nullable: false }),
  column('qty', 'integer', { is_nullable: false }),
  column('note', 'varchar(20)'),
];
const page: PageRows = {
  columns,
  fetchedRows: [
    ['eu', 1, 10, 'first'],
    ['us', 2, 20, null],
  ],
};
const place = { connection_id: 'c1', database: 'main', schema: '', table: 'orders' };

type Step = (set: ChangeSet) => ChangeSet;
const set =
  (row: number, col: number, value: CellValue): Step =>
  (changes) =>
    setCellValue(page, changes, row, col, value);
const addRow: Step = (changes) => withNewRow(page, changes);
const toggle =
  (row: number): Step =>
  (changes) =>
    toggledDelete(page, changes, row);
const run = (...steps: Step[]) => steps.reduce((changes, step) => step(changes), emptyChangeSet);
const send = (...steps: Step[]) => buildDataChanges(place, columns, run(...steps));

describe('recording cell edits', () => {
  it.each([
    ['the same text again', 1, 'first', 'first'],
    ['an empty text into a NULL cell', 3, null, ''],
    ['an empty editor on a NULL cell', 3, null, null],
  ])('records nothing for %s', (_case, col, current, text) => {
    expect(typedCellOutcome(current, text, columns[col])).toEqual({ kind: 'unchanged' });
  });

  it.each([
    ['a letter in an integer', 2, 'x1', 'qty: Expected integer, got "x1"'],
    ['a cleared NOT NULL integer', 2, '', 'qty: This column is NOT NULL — value required'],
  ])('refuses %s with the column named', (_case, col, text, message) => {
    expect(typedCellOutcome(10, text, columns[col])).toEqual({ kind: 'refused', message });
  });

  it('keeps Windows line ends of the value before the edit', () => {
    expect(typedCellOutcome('a\r\nb', 'a\nc', columns[3])).toEqual({ kind: 'value', value: 'a\r\nc' });
  });

  it('removes the update when the fetched value is typed back, and counts down', () => {
    const edited = run(set(0, 2, 11), set(1, 3, 'x'));
    expect(changeCount(edited)).toBe(2);
    const back = setCellValue(page, edited, 0, 2, 10);
    expect(changeCount(back)).toBe(1);
    expect(shownRowsOf(page, back)[0].values).toEqual(['eu', 1, 10, 'first']);
  });

  it.each([
    ['an equal object is no change', 0, { tags: ['a', 'b'] }, 0],
    ['null over an object is a change', 0, null, 1],
    ['the same digits as text are a change', 1, '1', 1],
  ])('compares with the fetched value by JSON text: %s', (_case, row, value, count) => {
    const documents: PageRows = {
      columns: [column('id', 'integer', { is_primary_key: true }), column('doc', 'jsonb')],
      fetchedRows: [
        [1, { tags: ['a', 'b'] }],
        [2, 1],
      ],
    };
    expect(changeCount(setCellValue(documents, emptyChangeSet, row, 1, value))).toBe(count);
  });

  it('keeps the fetched value as old value and the first place in order when a cell is edited twice', () => {
    const { updates } = send(set(0, 2, 11), set(1, 3, 'x'), set(0, 2, 12));
    expect(updates).toEqual([
      {
        row_index: 0,
        column_name: 'qty',
        old_value: 10,
        new_value: 12,
        primary_key_values: [
          ['region', 'eu'],
          ['id', 1],
        ],
      },
      {
        row_index: 1,
        column_name: 'note',
        old_value: null,
        new_value: 'x',
        primary_key_values: [
          ['region', 'us'],
          ['id', 2],
        ],
      },
    ]);
  });

  it('addresses an edited key column by its fetched values, and the row keeps its key', () => {
    const changes = run(set(0, 1, 7));
    expect(buildDataChanges(place, columns, changes).updates[0].primary_key_values).toEqual([
      ['region', 'eu'],
      ['id', 1],
    ]);
    expect(shownRowsOf(page, changes)[0]).toMatchObject({ key: '["eu",1]', values: ['eu', 7, 10, 'first'] });
  });
});

describe('a row whose key column is edited', () => {
  const keysSent = (...steps: Step[]) => {
    const changes = send(...steps);
    return {
      updates: changes.updates.map((update) => [update.column_name, update.primary_key_values]),
      deletes: changes.deletes.map((row) => row.primary_key_values),
    };
  };
  it.each([
    [
      'a later update of the row names the new key',
      [set(0, 1, 7), set(0, 3, 'x')],
      [
        [
          'id',
          [
            ['region', 'eu'],
            ['id', 1],
          ],
        ],
        [
          'note',
          [
            ['region', 'eu'],
            ['id', 7],
          ],
        ],
      ],
      [],
    ],
    [
      'an earlier update of the row keeps the fetched key',
      [set(0, 3, 'x'), set(0, 1, 7)],
      [
        [
          'note',
          [
            ['region', 'eu'],
            ['id', 1],
          ],
        ],
        [
          'id',
          [
            ['region', 'eu'],
            ['id', 1],
          ],
        ],
      ],
      [],
    ],
    [
      'both key columns edited: the second names the first new value',
      [set(0, 0, 'ap'), set(0, 1, 7), set(0, 2, 5)],
      [
        [
          'region',
          [
            ['region', 'eu'],
            ['id', 1],
          ],
        ],
        [
          'id',
          [
            ['region', 'ap'],
            ['id', 1],
          ],
        ],
        [
          'qty',
          [
            ['region', 'ap'],
            ['id', 7],
          ],
        ],
      ],
      [],
    ],
    [
      'the deletion names the new key, other rows keep theirs',
      [set(0, 1, 7), toggle(0), toggle(1)],
      [
        [
          'id',
          [
            ['region', 'eu'],
            ['id', 1],
          ],
        ],
      ],
      [
        [
          ['region', 'eu'],
          ['id', 7],
        ],
        [
          ['region', 'us'],
          ['id', 2],
        ],
      ],
    ],
    [
      'a key typed back to its fetched value moves nothing',
      [set(0, 1, 7), set(0, 1, 1), set(0, 3, 'x')],
      [
        [
          'note',
          [
            ['region', 'eu'],
            ['id', 1],
          ],
        ],
      ],
      [],
    ],
  ])('%s', (_case, steps, updates, deletes) => {
    expect(keysSent(...steps)).toEqual({ updates, deletes });
  });
});

describe('new rows and deletions', () => {
  it('sends an untouched new row with an empty values list, and a touched one with its set columns only', () => {
    const { inserts } = send(addRow, addRow, set(3, 3, null), set(3, 2, 5));
    expect(inserts).toEqual([
      { values: [] },
      {
        values: [
          ['qty', 5],
          ['note', null],
        ],
      },
    ]);
  });

  it('shows new rows after the fetched rows with ids from one counter that survives a save', () => {
    const first = run(addRow, addRow);
    const afterSave = withNewRow(page, withoutSaved(first, first));
    expect(shownRowsOf(page, afterSave).map((row) => row.key)).toEqual(['["eu",1]', '["us",2]', '__ins_3']);
  });

  it('sends a row that is both edited and marked for deletion in updates and in deletes', () => {
    const changes = send(set(1, 2, 21), toggle(1));
    expect(changes.updates.map((update) => update.row_index)).toEqual([1]);
    expect(changes.deletes).toEqual([
      {
        primary_key_values: [
          ['region', 'us'],
          ['id', 2],
        ],
      },
    ]);
  });

  it('gives rows whose key holds NULL keys of their own that address nothing, so they are never marked', () => {
    const nullKeys: PageRows = {
      columns: [column('code', 'text', { is_primary_key: true }), column('label', 'text')],
      fetchedRows: [
        [null, 'a'],
        [null, 'b'],
        ['x', 'c'],
      ],
    };
    expect(shownRowsOf(nullKeys, emptyChangeSet).map((row) => row.key)).toEqual(['__nopk_0', '__nopk_1', '["x"]']);
    expect(changeCount(toggledDelete(nullKeys, emptyChangeSet, 0))).toBe(0);
  });

  it('gives rows that show the same key (a blob and a text alike) keys of their own, so an edit shows on its row only', () => {
    const alike: PageRows = {
      columns: [column('id', 'blob', { is_primary_key: true }), column('v', 'text')],
      fetchedRows: [
        ["X'41'", 'blob row'],
        ['b', 'plain'],
        ["X'41'", 'text row'],
      ],
    };
    expect(shownRowsOf(alike, emptyChangeSet).map((row) => row.key)).toEqual(['__nopk_0', '["b"]', '__nopk_2']);
    expect(changeCount(toggledDelete(alike, emptyChangeSet, 2))).toBe(0);
    const edited = setCellValue(alike, emptyChangeSet, 2, 1, 'changed');
    expect(shownRowsOf(alike, edited).map((row) => row.values[1])).toEqual(['blob row', 'plain', 'changed']);
    expect([...edited.updates.values()][0]?.primary_key_values).toEqual([['id', "X'41'"]]);
  });

  it('toggles a deletion mark back off', () => {
    expect(changeCount(run(toggle(0), toggle(0)))).toBe(0);
  });

  it('never marks the keys of new rows or of rows without a key, and leaves out keys that do not fit', () => {
    const marked = withDeletedKeys(emptyChangeSet, ['__ins_1', '__nopk_0', '["us",2]', '["us"]', 'not json']);
    expect([...marked.deletedKeys]).toEqual(['["us",2]', '["us"]', 'not json']);
    expect(buildDataChanges(place, columns, marked).deletes).toEqual([
      {
        primary_key_values: [
          ['region', 'us'],
          ['id', 2],
        ],
      },
    ]);
  });
});

describe('after a save', () => {
  it('keeps what was changed while the save ran and drops what was sent', () => {
    const sent = run(set(0, 2, 11), addRow, toggle(1));
    const meanwhile = [set(0, 3, 'later'), set(0, 2, 12), addRow].reduce((changes, step) => step(changes), sent);
    const left = withoutSaved(meanwhile, sent);
    expect([...left.updates.keys()]).toEqual(['["eu",1]:qty', '["eu",1]:note']);
    expect(left.inserts.map((row) => row.tempId)).toEqual([2]);
    expect(left.deletedKeys.size).toBe(0);
  });
});
